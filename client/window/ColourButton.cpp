#include "ColourButton.h"

#include <QColorDialog>
#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>

QColor ColorRefToQColor(uint32_t colorRef)
{
    return QColor(int(colorRef & 0xFF), int((colorRef >> 8) & 0xFF), int((colorRef >> 16) & 0xFF));
}

uint32_t QColorToColorRef(const QColor& colour)
{
    return uint32_t(colour.red()) | uint32_t(colour.green()) << 8 | uint32_t(colour.blue()) << 16;
}

const QRgb CColourButton::kStandardColours[40] = {
    0x000000, 0x993300, 0x333300, 0x003300, 0x003366, 0x000080, 0x333399, 0x333333, 0x800000, 0xFF6600,
    0x808000, 0x008000, 0x008080, 0x0000FF, 0x666699, 0x808080, 0xFF0000, 0xFF9900, 0x99CC00, 0x339966,
    0x33CCCC, 0x3366FF, 0x800080, 0x999999, 0xFF00FF, 0xFFCC00, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x00CCFF,
    0x993366, 0xC0C0C0, 0xFF99CC, 0xFFCC99, 0xFFFF99, 0xCCFFCC, 0xCCFFFF, 0x99CCFF, 0xCC99FF, 0xFFFFFF,
};

CColourButton::CColourButton(QWidget* parent) : QPushButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    connect(this, &QPushButton::clicked, this, [this] { OpenPalette(); });
}

CColourButton::~CColourButton() = default;

void CColourButton::SetColour(const QColor& colour)
{
    m_colour = colour;
    update();
}

void CColourButton::SetDefaultText(const QString& text)
{
    m_defaultText = text;
    // A palette made with the old text is made again on the next opening.
    if (m_palette && !m_palette->isVisible()) {
        m_palette->deleteLater();
        m_palette = nullptr;
    }
}

void CColourButton::Pick(const QColor& colour)
{
    if (m_palette)
        m_palette->hide();
    if (!colour.isValid())
        return;
    SetColour(colour);
    if (m_picked)
        m_picked(colour);
}

void CColourButton::OpenPalette()
{
    if (!m_palette) {
        m_palette = new QFrame(this, Qt::Popup);
        m_palette->setFrameShape(QFrame::Box);
        auto* column = new QVBoxLayout(m_palette);
        column->setContentsMargins(4, 4, 4, 4);
        column->setSpacing(4);
        auto* automatic = new QPushButton(m_defaultText, m_palette);
        connect(automatic, &QPushButton::clicked, this, [this] { Pick(m_defaultColour); });
        column->addWidget(automatic);
        auto* grid = new QGridLayout;
        grid->setSpacing(2);
        for (int i = 0; i < 40; ++i) {
            auto* cell = new QToolButton(m_palette);
            const QColor c = QColor::fromRgb(kStandardColours[i]);
            cell->setFixedSize(18, 18);
            cell->setAutoRaise(true);
            QPixmap swatch(12, 12);
            swatch.fill(c);
            cell->setIcon(QIcon(swatch));
            connect(cell, &QToolButton::clicked, this, [this, c] { Pick(c); });
            grid->addWidget(cell, i / 8, i % 8);
        }
        column->addLayout(grid);
        // The kit's custom-colour entry carries no text here: "..." opens the full dialog.
        auto* more = new QPushButton(QStringLiteral("..."), m_palette);
        connect(more, &QPushButton::clicked, this, [this] {
            m_palette->hide();
            const QColor chosen = QColorDialog::getColor(m_colour, window());
            if (chosen.isValid())
                Pick(chosen);
        });
        column->addWidget(more);
    }
    m_palette->adjustSize();
    m_palette->move(mapToGlobal(QPoint(0, height())));
    m_palette->show();
}

void CColourButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, isDown()       ? QColor(0xC8, 0xD8, 0xEE)
                  : underMouse() ? QColor(0xE4, 0xEC, 0xF8)
                                 : QColor(0xF3, 0xF3, 0xF9));
    p.setPen(QColor(0x7B, 0x9E, 0xBD));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    // The swatch on the left, a drop arrow on the right.
    const int arrow = 9;
    const QRect swatch = r.adjusted(3, 3, -(arrow + 4), -4);
    p.fillRect(swatch, m_colour);
    p.drawRect(swatch);
    const int cx = r.right() - arrow / 2 - 2, cy = r.center().y();
    p.setPen(Qt::NoPen);
    p.setBrush(isEnabled() ? QColor(0x1C, 0x24, 0x33) : QColor(0x9A, 0xA7, 0xB8));
    p.drawPolygon(QPolygon({QPoint(cx - 3, cy - 1), QPoint(cx + 4, cy - 1), QPoint(cx, cy + 3)}));
}
