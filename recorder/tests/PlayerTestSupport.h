#pragma once
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include "Clock.h"
#include "PlayLayout.h"
#include "PlayWaiter.h"
#include "PlayerFakes.h"
#include "VcrFileWriter.h"
#include "VcrFormat.h"
#include "VcrLayoutOp.h"
#include "VcrRecord.h"
#include "VcrTestSupport.h"

// One record of a test recording: its stream, time and payload text. The bytes
// are the stream's prefix (zeros; audio carries source 7 and the sequence) then
// the text, so a handed-over record names itself as "<stream>:<text>".
struct TestRecord
{
    uint32_t stream;
    uint32_t time;
    std::string text;
};

inline std::vector<uint8_t> RecordBody(const TestRecord& r)
{
    std::vector<uint8_t> body(kVcrStreams[r.stream - 1].prefixLength, 0);
    if (r.stream == VCR_STREAM_AUDIO)
        body[0] = 7;
    body.insert(body.end(), r.text.begin(), r.text.end());
    return body;
}

// A block of records of one stream, back to back.
inline std::vector<uint8_t> BlockOf(const std::vector<TestRecord>& records)
{
    std::vector<uint8_t> block;
    for (const TestRecord& r : records) {
        const std::vector<uint8_t> body = RecordBody(r);
        uint8_t head[VCRRECORD::kHeadSize];
        VCRRECORD{r.time, static_cast<uint32_t>(body.size())}.WriteHead(head);
        block.insert(block.end(), head, head + sizeof head);
        block.insert(block.end(), body.begin(), body.end());
    }
    return block;
}

inline std::string LayoutOpText(VcrLayoutOp op)
{
    uint8_t bytes[VcrLayoutOp::kMaxSize];
    const size_t n = op.Encode(bytes);
    return std::string(reinterpret_cast<const char*>(bytes), n);
}

// Writes a recording with the landed writer: each block in the order given,
// the duration as given (the writer's clock stands at it from the start).
inline void WriteRecording(const std::string& path, uint32_t duration,
                           const std::vector<std::vector<TestRecord>>& blocks)
{
    ManualClock clock;
    CVcrFileWriter writer(clock);
    ASSERT_TRUE(writer.Create(path, "Weekly review"));
    clock.Advance(duration);
    for (const auto& records : blocks) {
        const std::vector<uint8_t> block = BlockOf(records);
        ASSERT_TRUE(writer.AppendBlock(records.front().stream, records.front().time, block.data(),
                                       static_cast<uint32_t>(block.size())));
    }
    writer.Close();
}

// What the player did to its panes, in order. Records are noted as
// "<stream>:<text>" with the media clock at their hand-over; the handlers
// refuse what the real panes refuse: no bytes behind the stream's prefix, or a
// layout op shorter than 2 bytes.
class FakeLayout final : public IPlayLayout
{
public:
    struct Call
    {
        std::string what;
        uint32_t clock = 0;
    };

    std::function<uint32_t()> clock;           // the player's media clock
    std::function<void(const Call&)> onRecord; // on the play thread, after the note
    std::function<void()> onClockStart;        // on the play thread, after the note

    bool CreatePanes(QObject*, bool converting) override
    {
        return Note(converting ? "create convert" : "create");
    }
    void DestroyPanes() override { Note("destroy"); }
    void Reset() override { Note("reset"); }
    void SetWindowRect(const QRect&) override { Note("rect"); }
    void OnClockStart() override
    {
        {
            std::lock_guard lock(m_lock);
            m_clockStarts.push_back(m_calls.size());
        }
        if (onClockStart)
            onClockStart();
    }
    bool OnAudioRecord(const uint8_t* d, uint32_t n) override { return Record(VCR_STREAM_AUDIO, d, n); }
    bool OnVideoRecord(const uint8_t* d, uint32_t n) override { return Record(VCR_STREAM_VIDEO, d, n); }
    bool OnBoardRecord(const uint8_t* d, uint32_t n) override { return Record(VCR_STREAM_BOARD, d, n); }
    bool OnCommandRecord(const uint8_t* d, uint32_t n) override { return Record(VCR_STREAM_COMMAND, d, n); }
    bool OnChatRecord(const uint8_t* d, uint32_t n) override { return Record(VCR_STREAM_CHAT, d, n); }

    // For each start of the recording's clock, how many calls came before it.
    std::vector<size_t> ClockStarts() const
    {
        std::lock_guard lock(m_lock);
        return m_clockStarts;
    }
    std::vector<Call> Calls() const
    {
        std::lock_guard lock(m_lock);
        return m_calls;
    }
    std::vector<std::string> What() const
    {
        std::vector<std::string> out;
        for (const Call& c : Calls())
            out.push_back(c.what);
        return out;
    }
    // Only the records handed over, without the pane calls.
    std::vector<std::string> Records() const
    {
        std::vector<std::string> out;
        for (const Call& c : Calls()) {
            if (c.what.size() > 1 && c.what[1] == ':')
                out.push_back(c.what);
        }
        return out;
    }

private:
    bool Note(std::string what, uint32_t at = 0)
    {
        Call call{std::move(what), at};
        {
            std::lock_guard lock(m_lock);
            m_calls.push_back(call);
        }
        if (call.what.size() > 1 && call.what[1] == ':' && onRecord)
            onRecord(call);
        return true;
    }
    bool Record(uint32_t stream, const uint8_t* data, uint32_t length)
    {
        const uint32_t prefix = kVcrStreams[stream - 1].prefixLength;
        if (!data || length <= prefix || (stream == VCR_STREAM_COMMAND && length < 2))
            return false;
        std::string text(reinterpret_cast<const char*>(data) + prefix, length - prefix);
        if (stream == VCR_STREAM_COMMAND)
            text = "op" + std::to_string(static_cast<uint8_t>(text[0]));
        return Note(std::to_string(stream) + ":" + text, clock ? clock() : 0);
    }

    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
    std::vector<size_t> m_clockStarts;
};
