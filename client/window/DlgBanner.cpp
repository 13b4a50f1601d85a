#include "DlgBanner.h"

#include "ColourButton.h"
#include "SkinFiles.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

namespace {

// Events the worker posts to the window: it never calls the widget itself.
const QEvent::Type kFrameReadyEvent = QEvent::Type(QEvent::registerEventType());
const QEvent::Type kPassesDoneEvent = QEvent::Type(QEvent::registerEventType());

} // namespace

CDlgBanner::CDlgBanner(QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    // "黑体" where it exists, else the CJK font the suite installs.
    m_font.setFamilies({QStringLiteral("黑体"), QStringLiteral("WenQuanYi Zen Hei"), QStringLiteral("Sans")});
    m_font.setPixelSize(60);
    m_font.setWeight(QFont::Black);
    m_skinPicture = LoadSkinImage(QStringLiteral("Skins\\Pavistra\\MainFrame\\DlgBanner.bmp"));
    m_worker.SetName("Banner");
}

CDlgBanner::~CDlgBanner()
{
    StopWorker();
}

bool CDlgBanner::Create()
{
    QScreen* screen = parentWidget() ? parentWidget()->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return false;
    return CreateIn(screen->availableGeometry());
}

bool CDlgBanner::CreateIn(const QRect& workArea)
{
    const QRect strip(QPoint(workArea.left() + kSideInset, workArea.bottom() + 1 - kHeight),
                      QPoint(workArea.right() - kSideInset, workArea.bottom()));
    if (strip.width() < 1 || strip.height() < 1)
        return false;
    StopWorker();
    setGeometry(strip);
    m_clientSize = strip.size();
    m_drawing = QImage(m_clientSize, QImage::Format_RGB32);
    m_drawing.fill(QColor::fromRgb(kPlainBackground));
    // Stretched once: every step starts from this picture.
    m_background = m_skinPicture.isNull()
                       ? QImage()
                       : m_skinPicture.scaled(m_clientSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                             .convertToFormat(QImage::Format_RGB32);
    std::lock_guard lock(m_pictureLock);
    m_finished = m_background.isNull() ? m_drawing.copy() : m_background.copy();
    return true;
}

void CDlgBanner::StopWorker()
{
    m_stop.Set();
    m_worker.Stop();
}

void CDlgBanner::Show(const std::string& text, int passes)
{
    if (text.empty() || m_clientSize.isEmpty())
        return;
    StopWorker();
    if (isHidden())
        show();
    m_text = QString::fromUtf8(text.data(), qsizetype(text.size()));
    const QFontMetrics metrics(m_font);
    m_textWidth = metrics.horizontalAdvance(m_text);
    m_textHeight = metrics.height();
    m_position.store(m_clientSize.width());
    m_passes.store(passes);
    m_stop.Reset();
    m_worker.Create(this, &CDlgBanner::ScrollLoop);
    m_worker.SetPriority(1);
}

void CDlgBanner::Hide()
{
    hide();
    StopWorker();
}

int CDlgBanner::ScrollLoop()
{
    while (!m_stop.Wait(m_stepMs.load()))
        Step();
    return 0;
}

void CDlgBanner::MoveText(int& position, int& passes, int textWidth, int clientWidth)
{
    position -= kStepPixels;
    if (position < -kExitMargin - textWidth) {
        position = clientWidth;
        --passes;
    }
}

void CDlgBanner::Step()
{
    if (m_drawing.isNull())
        return;
    if (m_passes.load() < 1) {
        // The last pass is over: the window hides itself on its own thread.
        QCoreApplication::postEvent(this, new QEvent(kPassesDoneEvent));
        return;
    }
    int position = m_position.load();
    int passes = m_passes.load();
    {
        QPainter p(&m_drawing);
        if (m_background.isNull())
            p.fillRect(m_drawing.rect(), QColor::fromRgb(kPlainBackground));
        else
            p.drawImage(0, 0, m_background);
        p.setFont(m_font);
        p.setPen(ColorRefToQColor(m_colour.load()));
        p.drawText(QRect(position, (m_clientSize.height() - m_textHeight) / 2, m_textWidth + 1, m_textHeight),
                   Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, m_text);
    }
    MoveText(position, passes, m_textWidth, m_clientSize.width());
    m_position.store(position);
    m_passes.store(passes);
    {
        std::lock_guard lock(m_pictureLock);
        m_finished.swap(m_drawing);
    }
    if (!m_repaintPending.exchange(true))
        QCoreApplication::postEvent(this, new QEvent(kFrameReadyEvent));
}

QImage CDlgBanner::FinishedPicture() const
{
    std::lock_guard lock(m_pictureLock);
    return m_finished.copy();
}

bool CDlgBanner::event(QEvent* event)
{
    if (event->type() == kFrameReadyEvent) {
        m_repaintPending.store(false);
        update();
        return true;
    }
    if (event->type() == kPassesDoneEvent) {
        // Also ends the worker, which would otherwise keep asking every step.
        if (m_passes.load() < 1)
            Hide();
        return true;
    }
    return QWidget::event(event);
}

void CDlgBanner::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    std::lock_guard lock(m_pictureLock);
    if (!m_finished.isNull())
        p.drawImage(0, 0, m_finished);
}

void CDlgBanner::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        Hide();
}

void CDlgBanner::closeEvent(QCloseEvent* event)
{
    Hide();
    event->accept();
}
