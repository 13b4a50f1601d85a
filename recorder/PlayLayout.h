#pragma once
#include <cstdint>

#include <QRect>

class IWmvFrameSource;
class QObject;

// The panes a recording plays into: the player creates them in its owner,
// places them, resets them before every seek's replay and hands each record over
// on the play thread. A handler never waits for the owner's thread: what has to
// reach a pane there is posted with a copy of its bytes, and DestroyPanes drops
// whatever of it is still queued.
class IPlayLayout
{
public:
    virtual ~IPlayLayout() = default;

    virtual bool CreatePanes(QObject* owner, bool converting) = 0;
    virtual void DestroyPanes() = 0;
    // Before a seek's replay: tiles, whiteboard pages and chat text removed,
    // full screen off, all three panes on.
    virtual void Reset() = 0;
    virtual void SetWindowRect(const QRect& rect) = 0;
    // The pictures of a conversion, once the panes were made for one.
    virtual IWmvFrameSource* FrameSource() { return nullptr; }
    // On the play thread, as the recording's clock starts: a conversion's file
    // starts here, however long the thread took to get going.
    virtual void OnClockStart() {}

    // The record's prefix and payload; false when the record is refused.
    virtual bool OnAudioRecord(const uint8_t* data, uint32_t length) = 0;
    virtual bool OnVideoRecord(const uint8_t* data, uint32_t length) = 0;
    virtual bool OnBoardRecord(const uint8_t* data, uint32_t length) = 0;
    virtual bool OnCommandRecord(const uint8_t* data, uint32_t length) = 0;
    virtual bool OnChatRecord(const uint8_t* data, uint32_t length) = 0;
};
