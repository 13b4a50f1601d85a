#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

// The 7 bytes in front of every encoded video frame; the codec payload follows.
struct VIDEO_FRAME_HEAD
{
    static constexpr size_t kSize = 7;
    static constexpr uint8_t kValid = 0x80;
    static constexpr uint8_t kKey = 0x40;

    uint8_t KeyFSeq = 0;
    uint8_t FSeq = 0;
    uint8_t Flags = 0;
    uint16_t Width = 0;
    uint16_t Height = 0;

    bool IsValid() const { return (Flags & kValid) != 0; }
    bool IsKey() const { return (Flags & kKey) != 0; }
    int CodecId() const { return (Flags >> 3) & 0x7; }

    // False when fewer than kSize bytes are given.
    static bool Read(std::span<const uint8_t> bytes, VIDEO_FRAME_HEAD& head);
    bool Write(std::span<uint8_t> bytes) const;
};

// Encoded frames reach the caller in place inside one block per capture
// object: the callee may write into the margins on either side of the frame.
inline constexpr size_t kVideoFrameBlockSize = 2097152;
inline constexpr size_t kVideoFrameMargin = 64;
inline constexpr size_t kVideoFrameMaxLength = kVideoFrameBlockSize - 2 * kVideoFrameMargin;

// Called once per delivered frame on the encode thread; the result is ignored.
using VIDEO_DATA_CALLBACK = int32_t (*)(void* user, unsigned char* frame, unsigned long length,
                                        unsigned char key);
// Called for each received frame (head included) before it is decoded.
using VIDEO_RECORD_CALLBACK = void (*)(void* user, unsigned char* frame, unsigned long length);

// The writer's side of the head: the flags chosen when an encoder starts and
// the two counters, which outlive encoder restarts.
class VideoFrameHeadWriter
{
public:
    // An encoder (re)started: picture size and codec id; the counters run on.
    void StartEncoder(int codecId, uint32_t width, uint32_t height);
    // The encoder accepted a picture: the head of that frame. Called whether or
    // not the encoder produced bytes, so an empty encode leaves a gap in FSeq.
    VIDEO_FRAME_HEAD Next(bool key);

private:
    VIDEO_FRAME_HEAD m_head;
    uint8_t m_keyCounter = 0;
    uint8_t m_frameCounter = 0;
};
