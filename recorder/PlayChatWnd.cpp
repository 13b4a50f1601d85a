#include "PlayChatWnd.h"

#include <algorithm>
#include <utility>

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>

namespace {
QColor FromColorRef(uint32_t colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

// The text as the pane shows it: at most kMaxMessage units, a longer one cut
// there (never inside a surrogate pair) with the mark behind it. Bytes beyond
// what could make kMaxMessage units are not decoded at all: a UTF-8 character
// (or an invalid byte) of n bytes gives at least one unit per 3 bytes.
QString ShownText(const char* text, size_t length)
{
    constexpr size_t kDecoded = 3 * CPlayChatWnd::kMaxMessage + 3;
    QString shown = QString::fromUtf8(text, qsizetype(std::min(length, kDecoded)));
    if (shown.size() <= CPlayChatWnd::kMaxMessage)
        return shown;
    qsizetype cut = CPlayChatWnd::kMaxMessage;
    if (shown.at(cut - 1).isHighSurrogate())
        --cut;
    shown.truncate(cut);
    shown.append(CPlayChatWnd::kCutMark);
    return shown;
}
} // namespace

CPlayChatWnd::CPlayChatWnd(QWidget* owner) : QTextEdit(owner)
{
    setReadOnly(true);
    setAcceptRichText(false);
    setUndoRedoEnabled(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setLineWrapMode(QTextEdit::WidgetWidth);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, FromColorRef(0xEDEAEA));
    setPalette(palette);
    setAutoFillBackground(true);
}

void CPlayChatWnd::PostQueuedLocked()
{
    if (!std::exchange(m_eventPosted, true))
        QCoreApplication::postEvent(this, new QEvent(kQueuedEvent));
}

void CPlayChatWnd::PostAppend(const char* text, size_t length, uint32_t colour)
{
    Message message{ShownText(text, length), colour};
    std::lock_guard lock(m_queueLock);
    m_queue.push_back(std::move(message));
    PostQueuedLocked();
}

void CPlayChatWnd::PostClear()
{
    std::lock_guard lock(m_queueLock);
    // What is queued would be emptied with the rest: a seek's replay never
    // piles up behind the one before it.
    m_queue.clear();
    m_clearQueued = true;
    PostQueuedLocked();
}

size_t CPlayChatWnd::Queued() const
{
    std::lock_guard lock(m_queueLock);
    return m_queue.size();
}

void CPlayChatWnd::Append(const QString& text, uint32_t colour)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
    // One paragraph holding all the chat would be laid out again whole at
    // every message.
    if (!cursor.atBlockStart())
        cursor.insertBlock();
    QTextCharFormat format;
    format.setForeground(FromColorRef(colour));
    format.setFontWeight(QFont::Normal);
    format.setFontUnderline(false);
    cursor.insertText(text, format);
    setTextCursor(cursor);
    QScrollBar* bar = verticalScrollBar();
    bar->setValue(bar->value() + bar->singleStep());
}

void CPlayChatWnd::customEvent(QEvent* event)
{
    if (event->type() != kQueuedEvent)
        return;
    bool clear;
    std::deque<Message> slice;
    {
        std::lock_guard lock(m_queueLock);
        clear = std::exchange(m_clearQueued, false);
        const size_t n = std::min(kSlice, m_queue.size());
        slice.assign(std::make_move_iterator(m_queue.begin()), std::make_move_iterator(m_queue.begin() + n));
        m_queue.erase(m_queue.begin(), m_queue.begin() + n);
        m_eventPosted = false;
        if (!m_queue.empty())
            PostQueuedLocked();
    }
    if (clear)
        this->clear();
    for (const Message& message : slice)
        Append(message.text, message.colour);
}
