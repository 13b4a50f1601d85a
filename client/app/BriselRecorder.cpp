#include "BriselRecorder.h"

#include "Brisel.h"

int CBriselRecorder::AddAudio(int sourceId)
{
    return BSR_AddAudio(sourceId);
}

int CBriselRecorder::DelAudio(int sourceId)
{
    return BSR_DelAudio(sourceId);
}

int CBriselRecorder::WriteAudioData(const uint8_t* data, int length, int sourceId, uint32_t sequence)
{
    // The packet is only read; the export keeps the signature callers have always used.
    return BSR_WriteAudioData(const_cast<uint8_t*>(data), length, sourceId, sequence);
}

int CBriselRecorder::SetRecordDlgHwnd(QObject* window, int commandId)
{
    return BSR_SetRecordDlgHwnd(window, commandId);
}

int CBriselRecorder::StartRecord(const char* meetingName, const char* folder)
{
    return BSR_StartRecord(meetingName, folder);
}

void CBriselRecorder::StopRecord()
{
    BSR_StopRecord();
}

int CBriselRecorder::WriteVideoData(const uint8_t* frame, int length, int videoId)
{
    // Only read, as the audio packets above.
    return BSR_WriteVideoData(const_cast<uint8_t*>(frame), length, videoId);
}

int CBriselRecorder::AddVideo(int videoId)
{
    return BSR_AddVideo(videoId);
}

int CBriselRecorder::DelVideo(int videoId)
{
    return BSR_DelVideo(videoId);
}

int CBriselRecorder::FullVideo(int videoId, int on)
{
    return BSR_FullVideo(videoId, on);
}

int CBriselRecorder::MainVideo(int videoId)
{
    return BSR_MainVideo(videoId);
}

int CBriselRecorder::LastVideo(int videoId)
{
    return BSR_LastVideo(videoId);
}

int CBriselRecorder::SplitVideoWnd(int wallMode)
{
    return BSR_SplitVideoWnd(wallMode);
}

int CBriselRecorder::ShowVideoWnd(int on)
{
    return BSR_ShowVideoWnd(on);
}

int CBriselRecorder::ShowBoardWnd(int on)
{
    return BSR_ShowBoardWnd(on);
}

int CBriselRecorder::ShowChatWnd(int on)
{
    return BSR_ShowChatWnd(on);
}
