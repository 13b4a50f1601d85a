#include "NoticeDlg.h"

#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

CNoticeDlg::CNoticeDlg()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_textControl(new QLabel(this))
{
    setFixedSize(268, 142);
    m_textControl->setTextFormat(Qt::PlainText);
    m_textControl->setWordWrap(true);
    m_textControl->setAlignment(Qt::AlignCenter);
    m_textControl->setAttribute(Qt::WA_TranslucentBackground);
    QPalette pal = m_textControl->palette();
    pal.setColor(QPalette::WindowText, Qt::black);
    m_textControl->setPalette(pal);
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { hide(); });
}

QRect CNoticeDlg::LayoutText(const QSize& oneLine, const QSize& window)
{
    const int w = std::min(oneLine.width(), 160);
    const int h = oneLine.height() * (oneLine.width() / 160 + 1);
    return QRect((window.width() - w) / 2, window.height() / 2 + 3, w, h);
}

QPoint CNoticeDlg::PlaceWindow(const QSize& window, const QRect& screen, const QRect& workArea)
{
    return QPoint(screen.width() - 25 - window.width(), workArea.bottom() + 1 - 5 - window.height());
}

void CNoticeDlg::ShowText(const QString& text)
{
    hide();
    m_text = text;
    // Whole pixels of the text's own width: a column narrower by a fraction
    // of a pixel wraps a short text onto a second line that does not show.
    const QFontMetricsF metrics(m_textControl->font());
    const QSize oneLine(int(std::ceil(metrics.horizontalAdvance(text))), int(std::ceil(metrics.height())));
    QRect at = LayoutText(oneLine, size());
    // Word breaks and the line height of a fallback font (as for Chinese) can
    // take more room than the one-line measure foretells.
    m_textControl->setText(text);
    at.setHeight(std::max(at.height(), m_textControl->heightForWidth(at.width())));
    m_textControl->setGeometry(at);
    if (QScreen* s = screen())
        move(PlaceWindow(size(), s->geometry(), s->availableGeometry()));
    m_timer.start(kShowMs);
    show();
    raise();
    update();
}

int CNoticeDlg::DrawPicture(int kind)
{
    m_pictureId = kind == 2 ? 617 : kind == 3 ? 630 : 218;
    update();
    return m_pictureId;
}

void CNoticeDlg::paintEvent(QPaintEvent*)
{
    // The notice's picture: a light card with an accent band and a round mark
    // whose colour tells the kind.
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRect r = rect();
    p.fillRect(r, QColor(243, 243, 249));
    p.fillRect(QRect(0, 0, r.width(), 30), QColor(47, 94, 160));
    p.setPen(QColor(123, 158, 189));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QColor mark = m_pictureId == 617   ? QColor(46, 139, 87)
                        : m_pictureId == 630 ? QColor(214, 120, 30)
                                             : QColor(47, 111, 181);
    p.setBrush(mark);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPoint(r.width() / 2, 52), 16, 16);
    p.setPen(QPen(Qt::white, 3));
    p.drawLine(QPoint(r.width() / 2, 44), QPoint(r.width() / 2, 54));
    p.drawPoint(QPoint(r.width() / 2, 60));
}
