// The recorder and player library's exported functions (libbrisel.so). The
// library holds one recorder; its exports may be called from any thread.
#pragma once
#include <cstdint>

#include "Dorvan.h"
#include "RecordWindow.h"

class QObject;
class QString;
class QWidget;

#define BRISEL_API extern "C" __attribute__((visibility("default")))

// The window the recordings started later report to, with a CRecordCommandEvent
// carrying the command id: the size warning, once per recording, when the file
// reaches 2 GB less 512 KB; and the end of the recording's writer when it ends
// on its own (a full disk, a write failure), its cause in the parameter; the
// recording then counts as running until BSR_StopRecord. 1 for a window, 0 for null.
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

// The library holds at most one player; each start discards the one before
// (finishing its Windows Media file when it was converting). The player exports
// are called on the owner window's thread; the player reports WM_PLAYER_ERROR
// and WM_PLAYER_END (QEvent::User + 100, + 101) to the owner as posted events.

// Plays the recording into panes made as children of the owner: 1, or 0 when
// the file is no recording or the panes cannot be made. A player that failed to
// start stays current (its total time may be known).
BRISEL_API int BSP_StartPlay(QWidget* owner, const char* path);
// As BSP_StartPlay, converting what the panes show in the owner's top-left
// 800 x 600 pixels and the mixed audio into a Windows Media file at destination.
BRISEL_API int BSP_StartConvert(QWidget* owner, const char* path, const char* destination);
// Stops and discards the player; 1.
BRISEL_API int BSP_StopPlay();
// Stops the player, finishes the Windows Media file and discards the player.
BRISEL_API void BSP_StopConvert();
// 1, or 0 without a player.
BRISEL_API int BSP_Pause();
BRISEL_API int BSP_Resume();
// The media clock in ms; 0 without a player or once its play thread ended.
BRISEL_API uint32_t BSP_GetCurTime();
// 0 without a player or beyond the total time, else 1.
BRISEL_API int BSP_SetCurTime(uint32_t ms);
BRISEL_API uint32_t BSP_GetTotalTime();
// The duration in ms stored in any recording file, also one being recorded;
// 0 when the file cannot be read or is no recording.
BRISEL_API uint32_t BSP_GetFileTotalTime(const char* path);
// Empty without a player.
BRISEL_API QString BSP_GetMeetingName();
// "%Y-%m-%d %H:%M" in local time.
BRISEL_API QString BSP_GetMeetingDate();
// The panes' rectangle in the owner's client coordinates; ignored (still 1)
// while converting; 0 without a player.
BRISEL_API int BSP_SetWindowRect(RECT rect);
