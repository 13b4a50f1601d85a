#pragma once
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "Clock.h"
#include "PooledThread.h"
#include "SharedFrame.h"

class PacketSocket;

// The frames waiting for one connection and the thread that writes them: whoever
// sends only queues, so a peer that reads slowly or not at all holds up its
// own writer alone, never a conference, a login or the relay. The queue is
// bounded in bytes; while it is full further frames are left out, and a queue
// that stays full past the send time-out counts as a failed send. A frame
// sent to many is held by each of their queues, not copied into each.
class SendQueue
{
public:
    static constexpr size_t kMaxBytes = 512 * 1024;
    // The most bytes at a shared frame's start that one connection sends as
    // its own (the command header, with its sequence number).
    static constexpr size_t kOwnHead = 16;

    enum class Result
    {
        kQueued,
        // Full now: the frame is left out.
        kFull,
        // Full for longer than the stall time: the peer is beyond use.
        kStalled,
        // Not started, stopped, or the writer has failed or finished.
        kStopped,
        // No memory for the frame's copy, or for the queue's room for one
        // more frame: the frame is left out, and the peer, missing it, is
        // beyond use.
        kNoMemory,
    };

    SendQueue(const Clock& clock, uint32_t stallMs, size_t maxBytes = kMaxBytes);
    ~SendQueue();
    SendQueue(const SendQueue&) = delete;
    SendQueue& operator=(const SendQueue&) = delete;

    // Starts the writer on `socket`; false, with errno telling why, when its
    // thread could not be made. `onFailed` runs on the writer's thread once,
    // when a frame did not go out; nothing is written after it.
    bool Start(PacketSocket* socket, std::function<void()> onFailed);
    // Ends the writer and forgets what is still queued. A writer waiting on
    // its peer wakes only when the connection is shut down: do that first.
    void Stop();
    // The first half of Stop: tells the writer to end without waiting for
    // it, so that the writers of many connections end together. With
    // `shutDown` the writer also shuts the connection down as it ends, on its
    // own thread (on loopback that costs as much as the peer's receive), or
    // has done so already (Finish); false when it cannot, being inside a
    // send that only the shut-down wakes, or not running: the caller shuts
    // the connection down then.
    bool RequestStop(bool shutDown);
    // The writer sends what is queued, then shuts the connection down and
    // ends, also when a send fails; what is pushed meanwhile goes out too.
    // False when no writer runs to do so.
    bool Finish();
    // Waits at most timeoutMs until the writer has ended; false when it has
    // not (it waits on a peer that does not read).
    bool WaitEnded(uint32_t timeoutMs);

    // Queues a copy of the frame, for this connection alone.
    Result Push(const uint8_t* data, uint32_t length);
    // Queues `frame` as others may hold it too, its first ownHead.size()
    // bytes sent as `ownHead` instead; the queue counts the frame's whole
    // size. Throws std::invalid_argument for a head longer than kOwnHead or
    // than the frame.
    Result Push(const SharedFrame& frame, std::span<const uint8_t> ownHead);

    size_t QueuedBytes() const;

private:
    struct Entry
    {
        SharedFrame frame;
        std::array<uint8_t, kOwnHead> ownHead{};
        uint8_t ownLength = 0;
    };

    // Queues the entry `make` builds, under the queue's bound; `length` is
    // the frame's size.
    template <class Make> Result Queue(uint32_t length, Make make);
    void Write();

    const Clock& m_clock;
    const uint32_t m_stallMs;
    const size_t m_maxBytes;
    PacketSocket* m_socket = nullptr;
    std::function<void()> m_onFailed;

    mutable std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_endedSignal;
    // The frames from m_next on are waiting. The room of the frames sent
    // is used again, so that a queue that keeps up allocates nothing per
    // frame; a queue that grew for a peer reading slowly gives its room back
    // once it has caught up.
    std::vector<Entry> m_frames;
    size_t m_next = 0;
    size_t m_bytes = 0;
    bool m_writing = false;
    bool m_running = false;
    bool m_stop = false;
    bool m_failed = false;
    // The writer ends once the queue is empty (Finish).
    bool m_finish = false;
    // The writer shuts the connection down as it ends, and has done so.
    bool m_shutDown = false;
    bool m_shutDone = false;
    // The writer has left its loop.
    bool m_ended = false;
    // Tick at which a frame was first left out since the last one was queued.
    std::optional<uint32_t> m_fullSince;
    PooledThread m_thread;
};
