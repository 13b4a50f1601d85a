#include "DBTitledDialog.h"

#include "PlayerSkin.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

namespace ostrel {

namespace {
constexpr int kBandHeight = 26;
} // namespace

CDBTitledDialog::CDBTitledDialog(const QString& section, QWidget* parent)
    : CDBDialog(section, parent, Qt::Dialog | Qt::FramelessWindowHint), m_bandTile(LoadPlayerBitmap(499)),
      m_bandEnd(LoadPlayerBitmap(500)), m_leftTile(LoadPlayerBitmap(503)), m_rightTile(LoadPlayerBitmap(508)),
      m_bottomTile(LoadPlayerBitmap(510)), m_cornerLeft(LoadPlayerBitmap(504)),
      m_cornerRight(LoadPlayerBitmap(509))
{}

bool CDBTitledDialog::InDragBand(const QPoint& point) const
{
    return QRect(0, 0, width(), kDragBand).contains(point);
}

void CDBTitledDialog::PaintBackground(QPainter& p) const
{
    const int w = width(), h = height();
    p.fillRect(rect(), QColor::fromRgb(kFace));
    // A missing tile must not stall the loops: its step would be 0.
    if (!m_bandTile.isNull())
        for (int x = 0; x <= w; x += m_bandTile.width())
            p.drawImage(x, 0, m_bandTile);
    p.drawImage(w - 45, 0, m_bandEnd);
    for (int y = kBandHeight; !m_leftTile.isNull() && y < h; y += m_leftTile.height())
        p.drawImage(0, y, m_leftTile);
    for (int y = kBandHeight; !m_rightTile.isNull() && y < h; y += m_rightTile.height())
        p.drawImage(w - 5, y, m_rightTile);
    // Tiled up to the right edge: stopping a tile short of it, as the
    // corner's width does not make up for, left a face-coloured gap of up to
    // 20 pixels in the border. The corner covers the last tile.
    if (!m_bottomTile.isNull())
        for (int x = 0; x < w; x += m_bottomTile.width())
            p.drawImage(x, h - 4, m_bottomTile);
    p.drawImage(0, h - 5, m_cornerLeft);
    p.drawImage(w - 7, h - 9, m_cornerRight);
}

void CDBTitledDialog::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    PaintBackground(p);
}

void CDBTitledDialog::mousePressEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton && InDragBand(at) && windowHandle())
        windowHandle()->startSystemMove();
    CDBDialog::mousePressEvent(event);
}

} // namespace ostrel
