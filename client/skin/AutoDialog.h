#pragma once
#include "BmpButton.h"
#include "DBPopupDialog.h"

#include <QLabel>
#include <QPointer>
#include <QTimer>

// The outcome of a self-closing notice, posted to its owner.
class AutoDialogResultEvent : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 106);
    explicit AutoDialogResultEvent(unsigned result) : QEvent(kType), m_result(result) {}
    unsigned Result() const { return m_result; }

private:
    unsigned m_result;
};

// A modeless notice with buttons that closes itself after some seconds and
// reports 1 (OK) or 2 (Cancel, close button or time-out) to its owner. It
// deletes itself once closed.
class CAutoDialog : public CDBPopupDialog
{
public:
    // kind 1 shows OK, 2 OK and Cancel with the question icon, others none.
    CAutoDialog(unsigned seconds, const QString& text, QWidget* owner, unsigned kind);

    // Creates the notice and shows it without taking the focus.
    static CAutoDialog* Show(unsigned seconds, const QString& text, QWidget* owner, unsigned kind);

    unsigned Result() const { return m_result; }
    CCommonButton* OkButton() { return m_ok; }
    CCommonButton* CancelButton() { return m_cancel; }
    // The time-out, running once the notice shows; tests shorten it instead of waiting.
    QTimer& TimeOutTimer() { return m_timer; }

    void accept() override { Finish(1); }
    void reject() override { Finish(2); }

protected:
    void OnInitDialog() override;

private:
    void Finish(unsigned result);

    QLabel* m_iconControl;
    QLabel* m_textControl;
    QString m_text;
    CCommonButton* m_ok;
    CCommonButton* m_cancel;
    unsigned m_seconds;
    unsigned m_result = 0;
    QPointer<QWidget> m_owner;
    unsigned m_kind;
    QTimer m_timer;
};
