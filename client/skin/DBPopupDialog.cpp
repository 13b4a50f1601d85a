#include "DBPopupDialog.h"

#include "SkinLanguage.h"
#include "SkinWindow.h"

#include <QPainter>

CDBPopupDialog::CDBPopupDialog(const QString& section, unsigned style, QWidget* parent)
    : CDBDialog(section, parent, Qt::Dialog | Qt::FramelessWindowHint),
      m_buttons(this, *this, QMargins(4, 4, 5, 4)), m_style(style)
{
    const QString dir = QStringLiteral("Skins\\Pavistra\\Common_sys\\");
    m_caption.LoadFromFile(dir + "caption.bmp", 60, 70, true);
    m_borderLeft.LoadFromFile(dir + "SysBorderLeft.bmp", 10, 20, false);
    m_borderRight.LoadFromFile(dir + "SysBorderRight.bmp", 10, 20, false);
    m_borderBottom.LoadFromFile(dir + "SysBorderBottom.bmp", 10, 20, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(kBackground));
    setPalette(pal);
    setAutoFillBackground(true);
    setMouseTracking(true);
    setContentsMargins(m_borderWidths.left(), CaptionHeight(), m_borderWidths.right(),
                       m_borderWidths.bottom());
}

int CDBPopupDialog::CaptionHeight() const
{
    return m_caption.GetHeight() + m_borderWidths.top();
}

QRect CDBPopupDialog::CaptionStrip() const
{
    return QRect(m_borderWidths.left(), m_borderWidths.top(),
                 width() - m_borderWidths.left() - m_borderWidths.right(), m_caption.GetHeight());
}

QRect CDBPopupDialog::ClientRect() const
{
    return rect().marginsRemoved(contentsMargins());
}

void CDBPopupDialog::OnInitDialog()
{
    const QString dir = QStringLiteral("Skins\\Pavistra\\Common_sys\\");
    m_buttons.Create(
        m_style,
        {dir + "SysCloseBtn.bmp", dir + "SysMaxBtn.bmp", dir + "SysRestoreBtn.bmp", dir + "SysMinBtn.bmp"},
        {13, 5, 25, 30}, {38, 5, 25, 30}, {63, 5, 25, 30});
    m_buttons.Layout(width());
    m_style |= kStyleSysMenu;
}

QString CDBPopupDialog::ToolTipFor(unsigned commandId) const
{
    // The caption tooltips of the popup dialogs are fixed, not translated.
    auto& buttons = const_cast<CCaptionButtons&>(m_buttons);
    if (commandId == kCmdClose && buttons.HasClose())
        return QStringLiteral("关闭窗口");
    if ((commandId == kCmdMaximize || commandId == kCmdRestore) && buttons.HasMaxMin())
        return QStringLiteral("最大化窗口");
    if (commandId == kCmdMinimize && buttons.HasMaxMin())
        return QStringLiteral("最小化窗口");
    return {};
}

void CDBPopupDialog::OnCommand(unsigned commandId)
{
    switch (commandId) {
    case kCmdClose:
        // Closing a modal dialog takes its cancel path.
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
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

void CDBPopupDialog::paintEvent(QPaintEvent*)
{
    const int w = width(), h = height();
    const int captionH = CaptionHeight();
    QPainter painter(this);
    CBufferDC buffer(w, std::max(captionH, 1));
    if (captionH > 0 && buffer.IsValid()) {
        QPainter p(&buffer.Image());
        m_caption.Draw(p, 0, m_borderWidths.top(), w, captionH - m_borderWidths.top());
        // Light text: the shipped caption is a dark blue gradient.
        p.setPen(Qt::white);
        p.setFont(font());
        p.drawText(QRect(12, m_borderWidths.top() + 2, w - 12, captionH - m_borderWidths.top()),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, windowTitle());
        m_buttons.Draw(p, w, m_borderWidths.top());
        p.end();
        painter.drawImage(0, 0, buffer.Image());
    }
    m_borderLeft.Draw(painter, 0, captionH, m_borderWidths.left(), h - captionH);
    m_borderRight.Draw(painter, w - m_borderWidths.right(), captionH, m_borderWidths.right(), h - captionH);
    m_borderBottom.Draw(painter, 0, h - m_borderWidths.bottom(), w, m_borderWidths.bottom());
}

void CDBPopupDialog::resizeEvent(QResizeEvent* event)
{
    CDBDialog::resizeEvent(event);
    setMask(RoundedRegion(size(), 2));
    m_buttons.Layout(width());
}

void CDBPopupDialog::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::ActivationChange) {
        update();
    } else if (event->type() == QEvent::WindowTitleChange) {
        update();
    }
    CDBDialog::changeEvent(event);
}
