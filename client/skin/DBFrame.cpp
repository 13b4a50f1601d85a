#include "DBFrame.h"

#include "SkinFiles.h"
#include "SkinLanguage.h"
#include "SkinWindow.h"

#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

QString CDBFrame::s_tipClose = QStringLiteral("Close");
QString CDBFrame::s_tipMaximize = QStringLiteral("Maximize");
QString CDBFrame::s_tipMinimize = QStringLiteral("Minimize");
QString CDBFrame::s_tipRestore = QStringLiteral("Restore");

CDBFrame::CDBFrame(unsigned style, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint), m_buttons(this, *this, QMargins(4, 4, 4, 4)),
      m_style(style)
{
    const QString dir = QStringLiteral("Skins\\Pavistra\\DBFrame\\");
    m_activeCaption.LoadFromFile(dir + "DBFrameCaption.bmp", 60, 70, true);
    m_inactiveCaption.LoadFromFile(dir + "DBFrameCaption.bmp", 60, 70, true);
    m_titleBk.LoadFromFile(dir + "DBFrameTitleBk.bmp", 50, 100, true);
    m_borderLeft.LoadFromFile(dir + "DBFrameSysBorderLeft.bmp", 32, 60, false);
    m_borderRight.LoadFromFile(dir + "DBFrameSysBorderRight.bmp", 32, 60, false);
    m_borderBottom.LoadFromFile(dir + "DBFrameSysBorderBottom.bmp", 20, 60, true);
    UpdateCaption(true);

    m_buttons.Create(style,
                     {dir + "DBFrameSysCloseBtn.bmp", dir + "DBFrameSysMaxBtn.bmp",
                      dir + "DBFrameSysRestoreBtn.bmp", dir + "DBFrameSysMinBtn.bmp"},
                     {12, 0, 33, 21}, {45, 0, 33, 21}, {78, 0, 33, 21});
    setMouseTracking(true);
    setContentsMargins(m_borderWidths.left(), CaptionHeight(), m_borderWidths.right(),
                       m_borderWidths.bottom());
    m_buttons.Layout(width());
}

int CDBFrame::CaptionHeight() const
{
    return m_activeCaption.GetHeight() + m_borderWidths.top();
}

QRect CDBFrame::CaptionStrip() const
{
    return QRect(m_borderWidths.left(), m_borderWidths.top(),
                 width() - m_borderWidths.left() - m_borderWidths.right(), m_activeCaption.GetHeight());
}

void CDBFrame::SetClientWidget(QWidget* widget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(widget);
}

void CDBFrame::OnCloseButton()
{
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void CDBFrame::UpdateCaption(bool reload)
{
    if (!reload)
        return;
    ILanguageLookup* language = GetSkinLanguage();
    const unsigned codePage = language ? language->GetCodePage() : 0;
    m_title.LoadFromFile(
        SkinNameForLanguage(QStringLiteral("skins\\Pavistra\\MainFrame\\capture_left_%s.bmp"), codePage), 5,
        10, true);
    if (!language)
        return;
    auto renew = [](QString& text, unsigned id) {
        const QString found = PackString(id);
        if (!found.isEmpty())
            text = found;
    };
    renew(s_tipClose, 64100);
    renew(s_tipMaximize, 64101);
    renew(s_tipMinimize, 64102);
    renew(s_tipRestore, 64103);
}

QString CDBFrame::ToolTipFor(unsigned commandId) const
{
    auto& buttons = const_cast<CCaptionButtons&>(m_buttons);
    switch (commandId) {
    case kCmdClose:
        return buttons.HasClose() ? s_tipClose : QString();
    case kCmdMaximize:
    case kCmdRestore:
        if (!buttons.HasMaxMin())
            return {};
        return buttons.MaxButton().m_maximised ? s_tipRestore : s_tipMaximize;
    case kCmdMinimize:
        return buttons.HasMaxMin() ? s_tipMinimize : QString();
    default:
        return {};
    }
}

void CDBFrame::OnCommand(unsigned commandId)
{
    switch (commandId) {
    case kCmdClose:
        OnCloseButton();
        break;
    case kCmdMaximize:
        m_buttons.Maximize();
        break;
    case kCmdMinimize:
        m_buttons.Minimize();
        break;
    case kCmdRestore:
        m_buttons.Restore();
        break;
    default:
        break;
    }
}

bool CDBFrame::event(QEvent* event)
{
    if (event->type() == kLanguageChangedEvent) {
        update();
        UpdateCaption(true);
        return true;
    }
    return QWidget::event(event);
}

void CDBFrame::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    const int captionH = CaptionHeight();
    QPainter painter(this);
    CBufferDC buffer(w, std::max(captionH, 1));
    if (captionH > 0 && buffer.IsValid()) {
        QPainter p(&buffer.Image());
        (m_active ? m_activeCaption : m_inactiveCaption)
            .Draw(p, 0, m_borderWidths.top(), w, captionH - m_borderWidths.top());
        m_title.Draw(p, 0, 0, m_title.GetWidth(), m_titleBk.GetHeight());
        DrawTitleText(p, w);
        m_buttons.Draw(p, w, m_borderWidths.top());
        p.end();
        painter.drawImage(0, 0, buffer.Image());
    }
    if (m_borderWidths.left() > 0)
        m_borderLeft.Draw(painter, 0, captionH, m_borderWidths.left(), h - captionH);
    if (m_borderWidths.right() > 0)
        m_borderRight.Draw(painter, w - m_borderWidths.right(), captionH, m_borderWidths.right(),
                           h - captionH);
    if (m_borderWidths.bottom() > 0)
        m_borderBottom.Draw(painter, 0, h - m_borderWidths.bottom(), w, m_borderWidths.bottom());
}

void CDBFrame::DrawTitleText(QPainter& painter, int windowWidth) const
{
    const QString title = windowTitle();
    if (title.isEmpty())
        return;
    // The title picture carries the product's mark; the window's title is
    // written after it, up to the first caption button.
    constexpr int kGap = 4;
    constexpr int kButtonsRight = 111;
    const int left = std::max(m_title.GetWidth(), m_borderWidths.left()) + kGap;
    const QRect area(left, m_borderWidths.top(), windowWidth - kButtonsRight - kGap - left,
                     m_activeCaption.GetHeight());
    if (area.width() <= 0 || area.height() <= 0)
        return;
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(std::max(area.height() / 2, 1));
    painter.setFont(font);
    painter.setPen(m_active ? QColor(Qt::white) : QColor(224, 230, 240));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(font).elidedText(title, Qt::ElideRight, area.width()));
}

void CDBFrame::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    setMask(RoundedRegion(size(), 6));
    m_buttons.Layout(width());
}

void CDBFrame::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        m_active = isActiveWindow();
        update();
    } else if (event->type() == QEvent::WindowTitleChange) {
        update();
    }
    QWidget::changeEvent(event);
}
