#include "PlayerMessageBox.h"

#include "ImageButton.h"
#include "PlayerSkin.h"
#include "SkinLanguage.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

namespace ostrel {

int CMessageBox::s_noticeTimeoutMs = 5000;

namespace {
constexpr int kTextTop = 40;
constexpr int kTextHeight = 22;
constexpr int kButtonBottomGap = 14;
constexpr int kButtonGap = 20;

CImageButton* MakeButton(QWidget* box, unsigned id, const QString& caption)
{
    auto* button = new CImageButton(box);
    SetControlId(button, id);
    button->setText(caption);
    // The pressed-looking picture while the mouse is over it, the plain one otherwise.
    button->SetBitmaps(501, 0xFFFFFF, 502, 0xFFFFFF);
    button->SetBtnCursor(kHandCursor);
    button->SizeToContent();
    return button;
}
} // namespace

CMessageBox::CMessageBox(const QString& text, uint32_t type, QWidget* parent)
    : CDBTitledDialog(QStringLiteral("CMessageBox"), parent), m_text(text), m_type(type),
      m_textControl(new QLabel(this)), m_ok(MakeButton(this, kIdOk, QStringLiteral("OK"))),
      m_cancel(MakeButton(this, kIdCancel, QStringLiteral("Cancel")))
{
    SetControlId(m_textControl, kControlText);
    // Texts may carry a path from the disk: never read as markup.
    m_textControl->setTextFormat(Qt::PlainText);
    m_textControl->setGeometry(kTextLeft, kTextTop, kWidth - 2 * kTextLeft, kTextHeight);
    m_ok->setDefault(true);
    m_cancel->hide();
    resize(kWidth, kHeight);
    QObject::connect(m_ok, &QPushButton::clicked, this, [this] { OnOK(); });
    QObject::connect(m_cancel, &QPushButton::clicked, this, [this] { OnCancel(); });
    m_timer.setSingleShot(true);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { close(); });
    if (!IsQuestion())
        setAttribute(Qt::WA_DeleteOnClose);
}

void CMessageBox::OnInitDialog()
{
    m_textControl->setText(m_text);
    // Measured in the text's own font: a byte count times a fixed width fits
    // two-byte characters only, and UTF-8 Chinese takes three.
    const int textWidth = m_textControl->fontMetrics().horizontalAdvance(m_text);
    if (textWidth + 2 * kTextLeft > width())
        resize(textWidth + 2 * kTextLeft, height());
    m_textControl->setGeometry(kTextLeft, kTextTop, textWidth, kTextHeight);

    const int buttonTop = height() - kButtonBottomGap - m_ok->height();
    if (IsQuestion()) {
        const int pair = m_ok->width() + kButtonGap + m_cancel->width();
        m_ok->move((width() - pair) / 2, buttonTop);
        m_cancel->move((width() - pair) / 2 + m_ok->width() + kButtonGap, buttonTop);
        m_cancel->show();
    } else {
        m_ok->move((width() - m_ok->width()) / 2, buttonTop);
        m_timer.start(s_noticeTimeoutMs);
    }
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

void CMessageBox::OnOK()
{
    if (IsQuestion())
        done(kIdOk);
    else
        close();
}

void CMessageBox::OnCancel()
{
    if (IsQuestion()) {
        done(kIdCancel);
    } else {
        m_timer.stop();
        close();
    }
}

int ShowMessageBox(const QString& text, uint32_t type)
{
    if (type != 0) {
        CMessageBox box(text, type);
        return box.DoModal();
    }
    auto* notice = new CMessageBox(text, 0);
    notice->show();
    return 0;
}

} // namespace ostrel
