#pragma once
// The player's message box; its file name differs from the full client's
// MessageBox.h, which the skin folder also offers.
#include "DBTitledDialog.h"

#include <QTimer>
#include <cstdint>

class QLabel;

namespace ostrel {

class CImageButton;

// The player's own message box: one line of text on the titled skin, OK and,
// for a question, Cancel. A question runs modally and answers which button
// ended it; a notice stands on its own, closes itself after a while and frees
// itself when it closes.
class CMessageBox : public CDBTitledDialog
{
public:
    // type 0: a notice; any other value: a question.
    CMessageBox(const QString& text, uint32_t type, QWidget* parent = nullptr);

    static constexpr unsigned kControlText = 1014;
    // Client size before the text widens the box.
    static constexpr int kWidth = 300;
    static constexpr int kHeight = 110;
    // Left margin of the text; the box is the text's width plus twice it.
    static constexpr int kTextLeft = 20;

    // How long a notice stays (5000 ms); tests shorten it.
    static int NoticeTimeoutMs() { return s_noticeTimeoutMs; }
    static void SetNoticeTimeoutMs(int ms) { s_noticeTimeoutMs = ms; }

    bool IsQuestion() const { return m_type != 0; }
    const QString& Text() const { return m_text; }
    QLabel* TextControl() const { return m_textControl; }
    CImageButton* OkButton() const { return m_ok; }
    CImageButton* CancelButton() const { return m_cancel; }
    bool IsTimerActive() const { return m_timer.isActive(); }

protected:
    void OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    static int s_noticeTimeoutMs;

    QString m_text;
    uint32_t m_type;
    QLabel* m_textControl;
    CImageButton* m_ok;
    CImageButton* m_cancel;
    QTimer m_timer;
};

// The player's one way to show a message. A question (type other than 0)
// runs modally and returns CDBDialog::kIdOk or kIdCancel (also for Escape); a
// notice (type 0) opens a window of its own and returns 0 at once.
int ShowMessageBox(const QString& text, uint32_t type);

} // namespace ostrel
