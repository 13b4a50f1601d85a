#include "PlayChatWnd.h"

#include <QCoreApplication>
#include <QScrollBar>
#include <QTextCursor>

namespace {
QColor FromColorRef(uint32_t colour)
{
    return QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
}

class ChatAppendEvent : public QEvent
{
public:
    ChatAppendEvent(QString text, uint32_t colour)
        : QEvent(CPlayChatWnd::kAppendEvent), text(std::move(text)), colour(colour)
    {}
    QString text;
    uint32_t colour;
};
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

void CPlayChatWnd::PostAppend(const char* text, size_t length, uint32_t colour)
{
    QCoreApplication::postEvent(this,
                                new ChatAppendEvent(QString::fromUtf8(text, qsizetype(length)), colour));
}

void CPlayChatWnd::PostClear()
{
    QCoreApplication::postEvent(this, new QEvent(kClearEvent));
}

void CPlayChatWnd::Append(const QString& text, uint32_t colour)
{
    QTextCursor cursor(document());
    cursor.movePosition(QTextCursor::End);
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
    if (event->type() == kAppendEvent) {
        const auto* append = static_cast<ChatAppendEvent*>(event);
        Append(append->text, append->colour);
    } else if (event->type() == kClearEvent) {
        clear();
    }
}
