#include "DBPopupDialog.h"

#include "SkinFiles.h"
#include "SkinLanguage.h"
#include "SkinWindow.h"

#include <QPainter>

PopupDialogMetrics ClientPopupMetrics()
{
    const QString dir = QStringLiteral("Skins\\Pavistra\\Common_sys\\");
    return {
        LoadSkinImage,
        dir + "caption.bmp",
        {60, 70},
        dir + "SysBorderLeft.bmp",
        dir + "SysBorderRight.bmp",
        dir + "SysBorderBottom.bmp",
        {10, 20},
        QMargins(4, 0, 5, 4),
        QMargins(4, 4, 5, 4),
        {dir + "SysCloseBtn.bmp", dir + "SysMaxBtn.bmp", dir + "SysRestoreBtn.bmp", dir + "SysMinBtn.bmp"},
        {13, 5, 25, 30},
        {38, 5, 25, 30},
        {63, 5, 25, 30},
        QStringLiteral("关闭窗口"),
        QStringLiteral("最大化窗口"),
        QStringLiteral("最小化窗口"),
        0xFFF3F3F9,
        2,
        true,
    };
}

CDBPopupDialog::CDBPopupDialog(const QString& section, unsigned style, QWidget* parent,
                               const PopupDialogMetrics& metrics)
    : CDBDialog(section, parent, Qt::Dialog | Qt::FramelessWindowHint), m_metrics(metrics),
      m_borderWidths(metrics.frame), m_buttons(this, *this, metrics.grab), m_style(style)
{
    auto cut = [&](CSkinBitmap& bitmap, const QString& name, const int(&splits)[2], bool horizontal) {
        bitmap.Attach(m_metrics.load(name), splits[0], splits[1], horizontal);
    };
    cut(m_caption, m_metrics.caption, m_metrics.captionSplits, true);
    cut(m_borderLeft, m_metrics.borderLeft, m_metrics.borderSplits, false);
    cut(m_borderRight, m_metrics.borderRight, m_metrics.borderSplits, false);
    cut(m_borderBottom, m_metrics.borderBottom, m_metrics.borderSplits, true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(m_metrics.background));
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
    m_buttons.Create(m_style, m_metrics.strips, m_metrics.close, m_metrics.maximize, m_metrics.minimize,
                     m_metrics.load);
    m_buttons.Layout(width());
    m_style |= kStyleSysMenu;
}

QString CDBPopupDialog::ToolTipFor(unsigned commandId) const
{
    // The caption tooltips of the popup dialogs are fixed, not translated.
    auto& buttons = const_cast<CCaptionButtons&>(m_buttons);
    if (commandId == kCmdClose && buttons.HasClose())
        return m_metrics.closeTip;
    if ((commandId == kCmdMaximize || commandId == kCmdRestore) && buttons.HasMax())
        return m_metrics.maximizeTip;
    if (commandId == kCmdMinimize && buttons.HasMaxMin())
        return m_metrics.minimizeTip;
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
        if (m_metrics.drawTitle) {
            // Light text: the shipped caption is a dark blue gradient.
            p.setPen(Qt::white);
            p.setFont(font());
            p.drawText(QRect(12, m_borderWidths.top() + 2, w - 12, captionH - m_borderWidths.top()),
                       Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, windowTitle());
        }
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
    setMask(RoundedRegion(size(), m_metrics.corner));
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
