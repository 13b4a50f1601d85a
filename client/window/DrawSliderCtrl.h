#pragma once
#include <QSlider>

// A horizontal slider that paints no background of its own, so that the
// page's background shows around its channel and thumb.
class CDrawSliderCtrl : public QSlider
{
public:
    explicit CDrawSliderCtrl(QWidget* parent = nullptr) : QSlider(Qt::Horizontal, parent)
    {
        setAutoFillBackground(false);
        setAttribute(Qt::WA_NoSystemBackground);
    }
};
