#pragma once
#include <cstdint>
#include <deque>
#include <mutex>

#include <QEvent>
#include <QString>
#include <QTextEdit>

// The played chat: read-only plain text on the chat's grey, each message in the
// colour it was recorded with. Appends and the emptying before a seek's replay
// come from the play thread; they are queued here in order and carried out on
// the pane's thread, so a closed pane drops what is still queued.
class CPlayChatWnd : public QTextEdit
{
public:
    // Carries out what is queued, a slice at a time.
    static constexpr QEvent::Type kQueuedEvent = static_cast<QEvent::Type>(QEvent::User + 502);
    // The most of one message the pane shows, in UTF-16 units; a longer one is
    // cut there and ends in kCutMark.
    static constexpr qsizetype kMaxMessage = 4096;
    static constexpr QChar kCutMark = QChar(0x2026);
    // Messages carried out per queued event: the window keeps answering while
    // a seek replays a long chat.
    static constexpr size_t kSlice = 256;

    explicit CPlayChatWnd(QWidget* owner);

    // Any thread. The text is UTF-8 (invalid bytes become replacement
    // characters); colour is 0x00BBGGRR. Only the part the pane shows is queued.
    void PostAppend(const char* text, size_t length, uint32_t colour);
    // Any thread: the messages queued before it are dropped with the text shown.
    void PostClear();
    // Messages queued and not yet shown.
    size_t Queued() const;

    // Pane's thread: the text at the end, in the colour. A message starts a
    // paragraph of its own, so adding one lays out that message only.
    void Append(const QString& text, uint32_t colour);

protected:
    void customEvent(QEvent* event) override;

private:
    struct Message
    {
        QString text;
        uint32_t colour;
    };

    // With the queue lock held: one queued event at a time carries out the queue.
    void PostQueuedLocked();

    mutable std::mutex m_queueLock;
    std::deque<Message> m_queue;
    bool m_clearQueued = false;
    bool m_eventPosted = false;
};
