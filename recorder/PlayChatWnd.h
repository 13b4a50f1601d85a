#pragma once
#include <cstdint>

#include <QEvent>
#include <QTextEdit>

// The played chat: read-only plain text on the chat's grey, each message in the
// colour it was recorded with. Appends and the emptying before a seek's replay
// come from the play thread as posted events, so they keep their order and a
// closed pane drops what is still queued.
class CPlayChatWnd : public QTextEdit
{
public:
    static constexpr QEvent::Type kAppendEvent = static_cast<QEvent::Type>(QEvent::User + 502);
    static constexpr QEvent::Type kClearEvent = static_cast<QEvent::Type>(QEvent::User + 503);

    explicit CPlayChatWnd(QWidget* owner);

    // Any thread. The text is UTF-8 (invalid bytes become replacement
    // characters); colour is 0x00BBGGRR.
    void PostAppend(const char* text, size_t length, uint32_t colour);
    void PostClear();

    // Owner's thread: the text at the end, in the colour, no line break added.
    void Append(const QString& text, uint32_t colour);

protected:
    void customEvent(QEvent* event) override;
};
