#include "BmpButton.h"

#include "PackText.h"
#include "SkinFiles.h"

#include <QHelpEvent>
#include <QPainter>
#include <QTextLayout>
#include <QToolTip>

CBmpButton::CBmpButton(QWidget* parent) : QPushButton(parent)
{
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::TabFocus);
}

void CBmpButton::LoadBitmaps(const QString& stripPath, bool keepWidth)
{
    LoadBitmaps(LoadSkinImage(stripPath), keepWidth);
}

void CBmpButton::LoadBitmaps(const QImage& strip, bool keepWidth)
{
    m_keepWidth = keepWidth;
    const auto states = CutStrip(strip);
    for (size_t i = 0; i < 4; ++i)
        m_faces[i].Attach(states[i], 8, 12, true);
    const QSize picture(m_faces[0].GetWidth(), m_faces[0].GetHeight());
    if (picture.height() > 0)
        resize(m_keepWidth ? width() : picture.width(), picture.height());
    update();
}

void CBmpButton::SetCaptionStyle(CaptionStyle style)
{
    m_captionStyle = style;
    update();
}

void CBmpButton::SetCheckMode(bool on)
{
    m_checkMode = on;
    setCheckable(on);
}

void CBmpButton::SetCheck(int state)
{
    if (!m_checkMode || (state != 0 && state != 1))
        return;
    setChecked(state == 1);
    update();
}

CBmpButton::Face CBmpButton::ChooseFace(bool checkMode, bool enabled, bool checked, bool down, bool hover)
{
    if (!enabled)
        return FaceDisabled;
    if (checkMode)
        return checked ? FacePressed : FaceNormal;
    if (down)
        return FacePressed;
    return hover ? FaceHover : FaceNormal;
}

CBmpButton::Face CBmpButton::CurrentFace() const
{
    const bool over = m_hover || rect().contains(mapFromGlobal(QCursor::pos()));
    return ChooseFace(m_checkMode, isEnabled(), isChecked(), isDown(), over && isVisible());
}

QString CBmpButton::DisplayText() const
{
    if (m_captionStyle == CaptionStyle::SingleLine)
        return LayoutSingleLine(FaceNormal).shown;
    // The caption is a format with one argument, a line break; captions come
    // from language packs, so they go through the checked formatter.
    return QString::fromStdString(FormatPackText(text().toStdString(), {"\n"}));
}

QString CBmpButton::ToolTipText() const
{
    if (m_captionStyle == CaptionStyle::SingleLine)
        return text();
    return QString::fromStdString(FormatPackText(text().toStdString(), {" "}));
}

void CBmpButton::paintEvent(QPaintEvent*)
{
    CBufferDC buffer(std::max(width(), 1), std::max(height(), 1));
    if (!buffer.IsValid())
        return;
    const Face face = CurrentFace();
    QPainter p(&buffer.Image());
    if (!m_checkMode && m_captionStyle == CaptionStyle::SingleLine) {
        m_textCut = DrawSingleLine(p, face);
        p.end();
        QPainter(this).drawImage(0, 0, buffer.Image());
        return;
    }
    QRect textRect = rect();
    if (m_checkMode) {
        m_faces[size_t(face)].Draw(p, 0, 0, m_faces[0].GetWidth(), height());
        p.fillRect(QRect(m_faces[0].GetWidth(), 0, width(), height()), palette().color(QPalette::Window));
        textRect.setLeft(m_faces[0].GetWidth() + 8);
    } else {
        m_faces[size_t(face)].Draw(p, 0, 0, width(), height());
        if (face == FacePressed)
            textRect.translate(1, 1);
    }
    const QString caption = DisplayText();
    p.setFont(font());
    const QFontMetrics metrics(font());
    const int oneLine =
        metrics.horizontalAdvance(QString(caption).replace(QLatin1Char('\n'), QLatin1Char(' ')));
    if (!icon().isNull()) {
        const int x = std::max(0, (textRect.width() - oneLine - 32) / 2 + textRect.left());
        const int y = (textRect.height() - 32) / 2 + textRect.top();
        icon().paint(&p, QRect(x, y, 32, 32));
        textRect.setLeft(x + 32);
    }
    const int flags = m_checkMode ? (Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine)
                                  : (Qt::AlignCenter | Qt::TextWordWrap);
    const QRect measured = p.boundingRect(textRect, flags, caption);
    QString shown = caption;
    if (!m_checkMode && measured.height() > textRect.height())
        shown = metrics.elidedText(caption, Qt::ElideRight, textRect.width());
    if (face == FaceDisabled) {
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(textRect, flags, shown);
        p.setPen(QColor(253, 253, 255));
        p.drawText(textRect.translated(1, 1), flags, shown);
    } else {
        p.setPen(m_textColour);
        p.drawText(textRect, flags, shown);
    }
    p.end();
    QPainter(this).drawImage(0, 0, buffer.Image());
    m_textCut = oneLine > textRect.width();
}

CBmpButton::SingleLine CBmpButton::LayoutSingleLine(Face face) const
{
    SingleLine out;
    QRect textRect = rect();
    if (face == FacePressed)
        textRect.translate(1, 1);
    const QString caption = text();
    const QFontMetrics metrics(font());
    const int captionWidth = metrics.horizontalAdvance(caption);
    int left = std::max(5, textRect.left() + (textRect.width() - captionWidth) / 2);
    if (!icon().isNull()) {
        out.icon = QPoint(std::max(0, textRect.left() + (textRect.width() - captionWidth - 32) / 2),
                          textRect.top() + (textRect.height() - 32) / 2);
        left = out.icon.x() + 32;
    }
    textRect.setLeft(left);
    textRect.setRight(width() - 1 - 5);
    out.text = textRect;
    // A caption that fits starts where it was centred; one that does not is
    // cut at the right with "..." and offered whole as the tooltip.
    out.cut = textRect.width() < captionWidth;
    out.shown = textRect.width() <= captionWidth
                    ? metrics.elidedText(caption, Qt::ElideRight, textRect.width())
                    : caption;
    return out;
}

bool CBmpButton::DrawSingleLine(QPainter& p, Face face)
{
    m_faces[size_t(face)].Draw(p, 0, 0, width(), height());
    const SingleLine line = LayoutSingleLine(face);
    p.setFont(font());
    if (!icon().isNull())
        icon().paint(&p, QRect(line.icon, QSize(32, 32)));
    const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;
    if (face == FaceDisabled) {
        // Both passes at the same place, so that the grey and the light text
        // make one embossed caption.
        p.setPen(palette().color(QPalette::Disabled, QPalette::WindowText));
        p.drawText(line.text, flags, line.shown);
        p.setPen(QColor(0xFD, 0xFD, 0xFF));
        p.drawText(line.text.translated(1, 1), flags, line.shown);
    } else {
        p.setPen(m_textColour);
        p.drawText(line.text, flags, line.shown);
    }
    return line.cut;
}

void CBmpButton::enterEvent(QEnterEvent* event)
{
    m_hover = true;
    update();
    QPushButton::enterEvent(event);
}

void CBmpButton::leaveEvent(QEvent* event)
{
    if (!isDown()) {
        m_hover = false;
        update();
    }
    QPushButton::leaveEvent(event);
}

void CBmpButton::hideEvent(QHideEvent* event)
{
    m_hover = false;
    setDown(false);
    QPushButton::hideEvent(event);
}

bool CBmpButton::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_textCut && rect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), ToolTipText(), this, rect());
        else
            QToolTip::hideText();
        return true;
    }
    return QPushButton::event(event);
}

CCommonButton::CCommonButton(QWidget* parent) : CBmpButton(parent)
{
    LoadBitmaps(QStringLiteral("Skins\\Pavistra\\Common_sys\\CommonButton.bmp"), true);
}
