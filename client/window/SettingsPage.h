#pragma once
#include "DBDialog.h"

#include <QKeyEvent>

// A page of a settings dialog, shown inside it: Enter and Esc belong to the
// dialog that holds the page, which applies or closes all its pages at once.
class CSettingsPage : public CDBDialog
{
public:
    CSettingsPage(const QString& section, QWidget* parent) : CDBDialog(section, parent, Qt::Widget) {}

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        switch (event->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Escape:
            event->ignore();
            return;
        default:
            QDialog::keyPressEvent(event);
        }
    }
};
