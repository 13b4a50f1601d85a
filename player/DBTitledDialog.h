#pragma once
#include "DBDialog.h"

namespace ostrel {

// A light skinned dialog without a window frame: it paints a title band and
// tiled borders inside its client area and is dragged by its top band.
class CDBTitledDialog : public CDBDialog
{
public:
    explicit CDBTitledDialog(const QString& section, QWidget* parent = nullptr);

    static constexpr int kDragBand = 28;
    static constexpr QRgb kFace = 0xFFE2E2E2;

    // Whether a press at this client point moves the window.
    bool InDragBand(const QPoint& point) const;
    // Paints the face, title band and borders over the client size.
    void PaintBackground(QPainter& painter) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage m_bandTile;
    QImage m_bandEnd;
    QImage m_leftTile;
    QImage m_rightTile;
    QImage m_bottomTile;
    QImage m_cornerLeft;
    QImage m_cornerRight;
};

} // namespace ostrel
