#pragma once
#include <QWidget>

// A level meter: a row of green, yellow and red segments over a white field
// with a sunken frame, painted off-screen and copied in one go.
class CDBProgressCtrl : public QWidget
{
public:
    explicit CDBProgressCtrl(QWidget* parent = nullptr);

    // The left panel's meter: visible child at rect, range 0..100 set by the caller.
    bool Create(const QRect& rect, QWidget* parent);
    void SetRange(int low, int high);
    void GetRange(int& low, int& high) const;
    // Kept inside the range, as a progress control keeps it; repaints on a
    // change. Returns the previous position.
    int SetPos(int position);
    int GetPos() const { return m_pos; }

    // The meter's picture at its size.
    static QImage Render(int width, int height, int low, int high, int position);

    static constexpr QRgb kGreen = 0xFF00FF40;
    static constexpr QRgb kYellow = 0xFFFFFF80;
    static constexpr QRgb kRed = 0xFFFF1E1E;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_low = 0;
    int m_high = 100;
    int m_pos = 0;
};
