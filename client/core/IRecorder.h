#pragma once
#include <cstdint>

class QObject;

// The recorder calls the full client makes while a conference is recorded.
// A recorder without a recording side refuses every call but the three the
// command receiver has always needed.
class IRecorder
{
public:
    virtual ~IRecorder() = default;
    virtual int AddAudio(int sourceId) = 0;
    virtual int DelAudio(int sourceId) = 0;
    virtual int WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence) = 0;

    // The window the recorder posts `commandId` to when the file nears its size limit.
    virtual int SetRecordDlgHwnd(QObject* /*window*/, int /*commandId*/) { return 0; }
    // Non-zero when the recording file was opened in `folder`.
    virtual int StartRecord(const char* /*meetingName*/, const char* /*folder*/) { return 0; }
    virtual void StopRecord() {}
    virtual int WriteVideoData(const uint8_t* /*frame*/, int /*length*/, int /*videoId*/) { return 0; }
    // Layout of the video wall as the player rebuilds it.
    virtual int AddVideo(int /*videoId*/) { return 0; }
    virtual int DelVideo(int /*videoId*/) { return 0; }
    virtual int FullVideo(int /*videoId*/, int /*on*/) { return 0; }
    virtual int MainVideo(int /*videoId*/) { return 0; }
    virtual int LastVideo(int /*videoId*/) { return 0; }
    virtual int SplitVideoWnd(int /*wallMode*/) { return 0; }
    virtual int ShowVideoWnd(int /*on*/) { return 0; }
    virtual int ShowBoardWnd(int /*on*/) { return 0; }
    virtual int ShowChatWnd(int /*on*/) { return 0; }
};
