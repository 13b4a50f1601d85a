#include "DevicePagesDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSlider>
#include <QVBoxLayout>

DevicePagesDialog::DevicePagesDialog(DevicePages& pages, QWidget* parent) : QDialog(parent), m_pages(pages)
{
    setWindowTitle(QString::fromStdString(pages.title));
    auto* layout = new QVBoxLayout(this);

    if (!pages.controls.empty()) {
        auto* group = new QGroupBox(tr("Controls"), this);
        auto* form = new QFormLayout(group);
        for (const DeviceControl& control : pages.controls) {
            auto* row = new QWidget(group);
            auto* rowLayout = new QHBoxLayout(row);
            rowLayout->setContentsMargins(0, 0, 0, 0);
            auto* slider = new QSlider(Qt::Horizontal, row);
            slider->setObjectName(QStringLiteral("control-%1").arg(control.id));
            slider->setRange(control.minimum, control.maximum);
            slider->setSingleStep(control.step);
            slider->setPageStep(std::max(control.step, (control.maximum - control.minimum) / 10));
            slider->setValue(control.value);
            slider->setMinimumWidth(220);
            auto* value = new QLabel(QString::number(control.value), row);
            value->setMinimumWidth(40);
            value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            rowLayout->addWidget(slider);
            rowLayout->addWidget(value);
            const uint32_t id = control.id;
            connect(slider, &QSlider::valueChanged, this, [this, id, value](int v) {
                value->setText(QString::number(v));
                if (m_pages.setControl)
                    m_pages.setControl(id, v);
            });
            auto* name = new QLabel(group);
            name->setTextFormat(Qt::PlainText); // control names come from the device
            name->setText(QString::fromStdString(control.name));
            form->addRow(name, row);
        }
        layout->addWidget(group);
    }

    if (!pages.formats.empty()) {
        auto* group = new QGroupBox(tr("Format"), this);
        auto* form = new QFormLayout(group);
        m_formats = new QComboBox(group);
        m_formats->setObjectName(QStringLiteral("formats"));
        for (const std::string& format : pages.formats)
            m_formats->addItem(QString::fromStdString(format));
        m_formats->setCurrentIndex(pages.format);
        form->addRow(tr("Format:"), m_formats);
        layout->addWidget(group);
    }

    if (!pages.inputs.empty()) {
        auto* group = new QGroupBox(tr("Input"), this);
        auto* form = new QFormLayout(group);
        auto* inputs = new QComboBox(group);
        inputs->setObjectName(QStringLiteral("inputs"));
        for (const std::string& input : pages.inputs)
            inputs->addItem(QString::fromStdString(input));
        inputs->setCurrentIndex(pages.input);
        connect(inputs, &QComboBox::currentIndexChanged, this, [this](int index) {
            if (index >= 0 && m_pages.setInput && m_pages.setInput(index))
                m_pages.input = index;
        });
        form->addRow(tr("Video input:"), inputs);
        layout->addWidget(group);
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

void DevicePagesDialog::accept()
{
    if (m_formats)
        m_pages.format = m_formats->currentIndex();
    QDialog::accept();
}
