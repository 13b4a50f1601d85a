// The recorder and player library's exported functions (libbrisel.so). The
// library holds one recorder; its exports may be called from any thread.
#pragma once
#include <cstdint>

#include "RecordWindow.h"

class QObject;
class QString;

#define BRISEL_API extern "C" __attribute__((visibility("default")))

// The window that receives the size warning of the recordings started later:
// a CRecordCommandEvent with the command id, once per recording, when the file
// reaches 2 GB less 512 KB. 1 for a window, 0 for null.
BRISEL_API int BSR_SetRecordDlgHwnd(QObject* window, int commandId);
// Stops a running recording, then starts "<folder>/<meeting>-<local time>.vcr".
BRISEL_API int BSR_StartRecord(const char* meetingName, const char* folder);
// 1 when the record was appended; 0 when no recording runs, the recorder is in
// its error state, or the record was refused.
BRISEL_API int BSR_WriteAudioData(unsigned char* packet, int length, int sourceId, uint32_t sequence);
BRISEL_API int BSR_WriteVideoData(unsigned char* frame, int length, int videoId);
BRISEL_API int BSR_WriteBoardData(unsigned char* data, int length);
BRISEL_API int BSR_WriteCommadnData(unsigned char* data, int length);
BRISEL_API int BSR_WriteChatData(const char* text, uint32_t colour);
// Queues the file for embedding under (id1, id2), once per pair and recording.
BRISEL_API int BSR_WriteFile(const char* path, uint32_t id1, uint32_t id2);
BRISEL_API void BSR_StopRecord();
// The text of the error state (UTF-8 Chinese); 1.
BRISEL_API int BSR_GetErrorMsg(QString& text);
BRISEL_API void BSR_ResetError();

// Layout ops, appended as BSR_WriteCommadnData would; its result.
BRISEL_API int BSR_AddVideo(int videoId);
BRISEL_API int BSR_DelVideo(int videoId);
BRISEL_API int BSR_FloatVideo(int videoId);
BRISEL_API int BSR_FullVideo(int videoId, int on);
BRISEL_API int BSR_MainVideo(int videoId);
BRISEL_API int BSR_LastVideo(int videoId);
BRISEL_API int BSR_SwapVideo(int videoId, int otherVideoId);
BRISEL_API int BSR_ShowVideoWnd(int on);
BRISEL_API int BSR_ShowBoardWnd(int on);
BRISEL_API int BSR_ShowChatWnd(int on);
BRISEL_API int BSR_SplitVideoWnd(int wallMode);
BRISEL_API int BSR_AddAudio(int sourceId);
BRISEL_API int BSR_DelAudio(int sourceId);

// The duration in ms stored in any recording file, also one being recorded;
// 0 when the file cannot be read or is no recording.
BRISEL_API uint32_t BSP_GetFileTotalTime(const char* path);
