#include "DBProgressCtrl.h"

#include "SkinBitmap.h"

#include <QPainter>
#include <algorithm>

CDBProgressCtrl::CDBProgressCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

bool CDBProgressCtrl::Create(const QRect& rect, QWidget* parent)
{
    setParent(parent);
    setGeometry(rect);
    show();
    return true;
}

void CDBProgressCtrl::SetRange(int low, int high)
{
    m_low = low;
    m_high = high;
    m_pos = std::clamp(m_pos, std::min(low, high), std::max(low, high));
    update();
}

void CDBProgressCtrl::GetRange(int& low, int& high) const
{
    low = m_low;
    high = m_high;
}

int CDBProgressCtrl::SetPos(int position)
{
    const int previous = m_pos;
    m_pos = std::clamp(position, std::min(m_low, m_high), std::max(m_low, m_high));
    if (m_pos != previous)
        update();
    return previous;
}

QImage CDBProgressCtrl::Render(int width, int height, int low, int high, int position)
{
    CBufferDC buffer;
    if (!buffer.Create(width, height))
        return {};
    QImage& image = buffer.Image();
    image.fill(Qt::white);
    QPainter p(&image);
    // Sunken frame: grey along the top and left, white along the bottom and right.
    const QColor grey(128, 128, 128);
    p.fillRect(0, 0, width - 1, 1, grey);
    p.fillRect(0, 0, 1, height - 1, grey);
    p.fillRect(width - 1, 0, 1, height, Qt::white);
    p.fillRect(0, height - 1, width, 1, Qt::white);

    // An empty range has no lit part; the product is taken in 64 bits so that
    // a wide range cannot overflow it.
    int64_t lit = 0;
    if (high != low)
        lit = int64_t(width) * (int64_t(position) - low) / (int64_t(high) - low);
    const QRect inner(1, 1, width - 2, height - 2);
    if (lit > 0 && !inner.isEmpty()) {
        p.setClipRect(QRect(0, 0, int(std::min<int64_t>(lit, width)), height).intersected(inner));
        const int innerWidth = inner.width();
        int segment = inner.height() - 2;
        if (segment <= 3)
            segment = 3;
        for (int x = 0; x < innerWidth; x += segment + 1) {
            const int right = x + segment;
            QRgb colour = kGreen;
            if (int64_t(right) * 10 >= int64_t(innerWidth) * 8)
                colour = kRed;
            else if (int64_t(right) * 10 >= int64_t(innerWidth) * 6)
                colour = kYellow;
            p.fillRect(inner.left() + x, inner.top(), segment, inner.height(), QColor::fromRgb(colour));
        }
    }
    p.end();
    return buffer.DetachBitmap();
}

void CDBProgressCtrl::paintEvent(QPaintEvent*)
{
    const QImage picture = Render(width(), height(), m_low, m_high, m_pos);
    if (!picture.isNull())
        QPainter(this).drawImage(0, 0, picture);
}
