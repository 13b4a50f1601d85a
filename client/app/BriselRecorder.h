#pragma once
#include "IRecorder.h"

// The full client's recorder calls over the recorder exports of libbrisel.so.
class CBriselRecorder final : public IRecorder
{
public:
    int AddAudio(int sourceId) override;
    int DelAudio(int sourceId) override;
    int WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence) override;
    int SetRecordDlgHwnd(QObject* window, int commandId) override;
    int StartRecord(const char* meetingName, const char* folder) override;
    void StopRecord() override;
    int WriteVideoData(const uint8_t* frame, int length, int videoId) override;
    int AddVideo(int videoId) override;
    int DelVideo(int videoId) override;
    int FullVideo(int videoId, int on) override;
    int MainVideo(int videoId) override;
    int LastVideo(int videoId) override;
    int SplitVideoWnd(int wallMode) override;
    int ShowVideoWnd(int on) override;
    int ShowBoardWnd(int on) override;
    int ShowChatWnd(int on) override;
};
