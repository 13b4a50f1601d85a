#pragma once
#include <QDialog>

#include "DevicePages.h"

class QComboBox;

// The one dialog of a capture device's pages: a slider per control, the
// formats and the inputs, each part shown when the device offers it. Sliders
// and the input take effect at once; the format chosen is written back into
// the pages when the dialog is accepted.
class DevicePagesDialog : public QDialog
{
    Q_OBJECT

public:
    DevicePagesDialog(DevicePages& pages, QWidget* parent = nullptr);

    void accept() override;

private:
    DevicePages& m_pages;
    QComboBox* m_formats = nullptr;
};
