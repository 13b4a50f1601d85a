#include <QString>

#include "Brisel.h"
#include "BriselLibrary.h"
#include "Recorder.h"
#include "VcrLayoutOp.h"

namespace {
int WriteLayoutOp(uint8_t op, uint32_t id, uint32_t otherId = 0, uint8_t value = 0)
{
    uint8_t bytes[VcrLayoutOp::kMaxSize];
    const size_t length = VcrLayoutOp{op, id, otherId, value}.Encode(bytes);
    return BriselRecorder().WriteCommand(bytes, static_cast<int>(length));
}

// Ops that carry only a flag or mode: its low byte.
int WriteValueOp(uint8_t op, int value)
{
    return WriteLayoutOp(op, 0, 0, static_cast<uint8_t>(value));
}
} // namespace

BRISEL_API int BSR_SetRecordDlgHwnd(QObject* window, int commandId)
{
    return BriselRecorder().SetRecordDlg(window, commandId);
}

BRISEL_API int BSR_StartRecord(const char* meetingName, const char* folder)
{
    return BriselRecorder().StartRecord(meetingName, folder);
}

BRISEL_API int BSR_WriteAudioData(unsigned char* packet, int length, int sourceId, uint32_t sequence)
{
    return BriselRecorder().WriteAudio(packet, length, static_cast<uint32_t>(sourceId), sequence);
}

BRISEL_API int BSR_WriteVideoData(unsigned char* frame, int length, int videoId)
{
    return BriselRecorder().WriteVideo(frame, length, static_cast<uint32_t>(videoId));
}

BRISEL_API int BSR_WriteBoardData(unsigned char* data, int length)
{
    return BriselRecorder().WriteBoard(data, length);
}

BRISEL_API int BSR_WriteCommadnData(unsigned char* data, int length)
{
    return BriselRecorder().WriteCommand(data, length);
}

BRISEL_API int BSR_WriteChatData(const char* text, uint32_t colour)
{
    return BriselRecorder().WriteChat(text, colour);
}

BRISEL_API int BSR_WriteFile(const char* path, uint32_t id1, uint32_t id2)
{
    return BriselRecorder().WriteFile(path, id1, id2);
}

BRISEL_API void BSR_StopRecord()
{
    BriselRecorder().StopRecord();
}

BRISEL_API int BSR_GetErrorMsg(QString& text)
{
    return BriselRecorder().GetErrorMsg(text);
}

BRISEL_API void BSR_ResetError()
{
    BriselRecorder().ResetError();
}

BRISEL_API int BSR_AddVideo(int videoId)
{
    return WriteLayoutOp(VCR_CMD_ADDVIDEO, static_cast<uint32_t>(videoId));
}

BRISEL_API int BSR_DelVideo(int videoId)
{
    return WriteLayoutOp(VCR_CMD_DELVIDEO, static_cast<uint32_t>(videoId));
}

BRISEL_API int BSR_FloatVideo(int videoId)
{
    return WriteLayoutOp(VCR_CMD_FLOATVIDEO, static_cast<uint32_t>(videoId));
}

BRISEL_API int BSR_FullVideo(int videoId, int on)
{
    return WriteLayoutOp(VCR_CMD_FULLVIDEO, static_cast<uint32_t>(videoId), 0, static_cast<uint8_t>(on));
}

BRISEL_API int BSR_MainVideo(int videoId)
{
    return WriteLayoutOp(VCR_CMD_MAINVIDEO, static_cast<uint32_t>(videoId));
}

BRISEL_API int BSR_LastVideo(int videoId)
{
    return WriteLayoutOp(VCR_CMD_LASTVIDEO, static_cast<uint32_t>(videoId));
}

BRISEL_API int BSR_SwapVideo(int videoId, int otherVideoId)
{
    return WriteLayoutOp(VCR_CMD_SWAPVIDEO, static_cast<uint32_t>(videoId),
                         static_cast<uint32_t>(otherVideoId));
}

BRISEL_API int BSR_ShowVideoWnd(int on)
{
    return WriteValueOp(VCR_CMD_SHOWVIDEOWND, on);
}

BRISEL_API int BSR_ShowBoardWnd(int on)
{
    return WriteValueOp(VCR_CMD_SHOWBOARDWND, on);
}

BRISEL_API int BSR_ShowChatWnd(int on)
{
    return WriteValueOp(VCR_CMD_SHOWCHATWND, on);
}

BRISEL_API int BSR_SplitVideoWnd(int wallMode)
{
    return WriteValueOp(VCR_CMD_SPLITVIDEOWND, wallMode);
}

BRISEL_API int BSR_AddAudio(int sourceId)
{
    return WriteLayoutOp(VCR_CMD_ADDAUDIO, static_cast<uint32_t>(sourceId));
}

BRISEL_API int BSR_DelAudio(int sourceId)
{
    return WriteLayoutOp(VCR_CMD_DELAUDIO, static_cast<uint32_t>(sourceId));
}
