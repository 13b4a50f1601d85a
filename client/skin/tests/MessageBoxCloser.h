#pragma once
// Closes every message box as soon as it shows with `answer` (Cancel unless
// set) and keeps its text, so a test can run code that asks the user something.
#include <QApplication>
#include <QTimer>
#include <string>
#include <vector>

#include "MessageBox.h"

class MessageBoxCloser
{
public:
    MessageBoxCloser()
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* box = dynamic_cast<CMessageBox*>(w);
                if (box && box->isVisible()) {
                    texts.push_back(box->TextControl()->text().toStdString());
                    box->done(answer);
                }
            }
        });
        m_timer.start();
    }
    std::vector<std::string> texts;
    int answer = CMessageBox::kIdCancel;

private:
    QTimer m_timer;
};
