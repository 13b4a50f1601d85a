// The audio/video manager's exported functions (libkelvane.so): four families
// and one switch, each driving one library-wide object. AUDIO_MGR_ drives the
// audio engine and its channel to the server, VIDEO_SMGR_ the local camera and
// its sending, VIDEO_RMGR_ one receiver per handle, VIDEO_ the video library's
// settings. The overloaded functions keep C++ linkage; all others are plain C
// functions. No call throws; calls on a null receiver handle do nothing.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "VideoExports.h"
#include "WaveFormat.h"

#define KELVANE_API __attribute__((visibility("default")))
#define KELVANE_C_API extern "C" KELVANE_API

// One call per audio packet sent (own user id, frame sequence) or written into
// the mix (source id, the packet's sequence); the bytes carry no network header.
using AUDIO_RECORD_CALLBACK = long (*)(void* context, uint32_t userId, uint32_t sequence, const uint8_t* data,
                                       int length);
// PCM or encoded audio as the engine hands it out; `engine` is opaque.
using AUDIO_DATA_CALLBACK = long (*)(void* context, uintptr_t engine, uint8_t* data, unsigned long length);

// A window's message number; posted with the caller's user value.
using DWORD = uint32_t;
// Windows' rectangle: right and bottom exclusive.
using CRect = RECT;
using CStringList = std::vector<std::string>;

// Audio: engine, devices, channel to the server, mix.
KELVANE_C_API int AUDIO_MGR_Init(int a, int sampleRate);
KELVANE_C_API void AUDIO_MGR_Release();
KELVANE_C_API int AUDIO_MGR_GetCapDevicesCount();
KELVANE_C_API int AUDIO_MGR_GetCapDeviceName(unsigned index, char* name, unsigned size);
KELVANE_C_API int AUDIO_MGR_GetPlayDevicesCount();
KELVANE_C_API int AUDIO_MGR_GetPlayDeviceName(unsigned index, char* name, unsigned size);
KELVANE_C_API uint8_t AUDIO_MGR_GetEncodeFormatCount();
KELVANE_C_API unsigned AUDIO_MGR_GetEncodeFormatName(uint8_t index, uint8_t& id, char* name, unsigned size);
KELVANE_C_API int AUDIO_MGR_StartCapture(int device);
KELVANE_C_API void AUDIO_MGR_StopCapture();
KELVANE_C_API int AUDIO_MGR_StartPlay(int device);
KELVANE_C_API void AUDIO_MGR_StopPlay();
KELVANE_C_API void AUDIO_MGR_SetAEC(int on);
KELVANE_C_API void AUDIO_MGR_SetVolumeControl(int value);
KELVANE_C_API int AUDIO_MGR_Connect(int confId, unsigned long userId, const char* serverAddress,
                                    unsigned short port);
KELVANE_C_API void AUDIO_MGR_Disconnect();
KELVANE_C_API void AUDIO_MGR_SetSendAudio(int on);
KELVANE_C_API void AUDIO_MGR_AutoSetFEC(int on);
KELVANE_C_API void AUDIO_MGR_SetPlayLocal(int on);
KELVANE_C_API void AUDIO_MGR_SetRecord(int on, AUDIO_RECORD_CALLBACK callback, void* context);
// `value` points at an int.
KELVANE_C_API int AUDIO_MGR_Processer_SetParam(int id, void* value);
KELVANE_C_API int AUDIO_MGR_Processer_GetParam(int id, void* value);
KELVANE_C_API int AUDIO_MGR_GetPlayEnergy();
KELVANE_C_API int AUDIO_MGR_AddSource(unsigned long userId);
KELVANE_C_API int AUDIO_MGR_DelSource(unsigned long userId);
KELVANE_C_API int AUDIO_MGR_WriteSource(unsigned long sourceId, unsigned long sequence, uint8_t* data,
                                        unsigned length);
KELVANE_C_API int AUDIO_MGR_SourceIsExist(unsigned long id);
KELVANE_C_API int AUDIO_MGR_SetSourceVolume(unsigned long id, int volume);
KELVANE_C_API int AUDIO_MGR_GetSourceVolume(unsigned long id);
KELVANE_C_API int AUDIO_MGR_GetSourceEnergy(unsigned long id);
KELVANE_C_API void AUDIO_MGR_GetPlayFormat(WAVEFORMATEX& format);
KELVANE_C_API void AUDIO_MGR_SetPlayCallback(void* context, AUDIO_DATA_CALLBACK callback);
KELVANE_C_API void AUDIO_MGR_SetCapCallback(void* context, AUDIO_DATA_CALLBACK callback);
KELVANE_C_API void AUDIO_MGR_CapNocodeCallback(void* context, AUDIO_DATA_CALLBACK callback);

// Video library settings. The list calls empty the list first and answer its count.
KELVANE_C_API int VIDEO_EnumDevices(CStringList& names);
KELVANE_C_API int VIDEO_EnumEncoders(CStringList& names);
KELVANE_C_API void VIDEO_EnableOverlay(int on);
KELVANE_C_API void VIDEO_EnablePostProc(int on);
KELVANE_C_API void VIDEO_SetImgProcSetting(const ImgFilterSetting& setting);
KELVANE_C_API void VIDEO_GetDefImgProcSetting(ImgFilterSetting& setting);

// The local camera, its previews and its sending.
KELVANE_C_API int VIDEO_SMGR_StartCapture(int device, int format, int encoder, int encodeMode,
                                          int bitRateKbps, int width, int height);
KELVANE_C_API void VIDEO_SMGR_StopCapture();
KELVANE_C_API void VIDEO_SMGR_SetBitRate(int kbps);
KELVANE_C_API int VIDEO_SMGR_SetFrameRate(int fps);
KELVANE_C_API void VIDEO_SMGR_SetVideoWidth(int oldWidth, int newWidth);
KELVANE_C_API int VIDEO_SMGR_GetDevicesVideoFormat(CStringList& formats);
KELVANE_C_API int VIDEO_SMGR_GetVideoSource(CStringList& inputs);
KELVANE_C_API int VIDEO_SMGR_SetVideoSourceIndex(int index);
KELVANE_C_API int VIDEO_SMGR_StartSend(int confId, int userId, const char* serverAddress,
                                       unsigned short port);
KELVANE_C_API void VIDEO_SMGR_StopSend();
KELVANE_C_API int VIDEO_SMGR_StartPreview(void* user, HWND window, DWORD message);
KELVANE_C_API void VIDEO_SMGR_StopPreview();
KELVANE_C_API void VIDEO_SMGR_SetRender(int on);
KELVANE_C_API void VIDEO_SMGR_SetPreviewPos(CRect rect);
KELVANE_C_API int VIDEO_SMGR_AddPreviewWindow(void* user, HWND window, DWORD message);
KELVANE_C_API void VIDEO_SMGR_StopPreviewWindow();
KELVANE_C_API void VIDEO_SMGR_SetRenderWindow(int on);
KELVANE_C_API void VIDEO_SMGR_SetPreviewPosWindow(CRect rect);
KELVANE_API void VIDEO_SMGR_DrawText(const char* text, int on);
KELVANE_API void VIDEO_SMGR_DrawText(const char* text, POINT at, int on);
KELVANE_API void VIDEO_SMGR_DrawImage(const char* file, IMG_DISPLAYMODE mode, int on);
KELVANE_API void VIDEO_SMGR_DrawImage(const char* file, POINT at, int on);
KELVANE_C_API void VIDEO_SMGR_OnEraseBk();
KELVANE_C_API void VIDEO_SMGR_SetRecord(int on, void* context, VIDEO_RECORD_CALLBACK callback);
KELVANE_C_API int VIDEO_SMGR_SavePicture(const char* path);
KELVANE_C_API void VIDEO_SMGR_ShowPropertyPage(HWND parent);
KELVANE_C_API void VIDEO_SMGR_ShowCrossBarPage(HWND parent);
KELVANE_C_API void VIDEO_SMGR_ShowConfigPage(HWND parent);
KELVANE_C_API long VIDEO_SMGR_GetVideoColor(VIDEO_COLOR_PARAM which);
KELVANE_C_API int VIDEO_SMGR_SetVideoColor(VIDEO_COLOR_PARAM which, long value);
KELVANE_C_API VIDEO_STANDAND_PARAM VIDEO_SMGR_GetVideoStandand();
KELVANE_C_API int VIDEO_SMGR_SetVideoStandand(VIDEO_STANDAND_PARAM standard);
KELVANE_C_API int VIDEO_SMGR_SetVideoInputType(long type);

// One receiver per handle, each drawing one remote participant into one window.
KELVANE_C_API void* VIDEO_RMGR_StartPreview(void* user, HWND window, DWORD message);
KELVANE_C_API void VIDEO_RMGR_StopPreview(void*& handle);
KELVANE_C_API int VIDEO_RMGR_BindLocalPort(void* handle, int confId, int userId, int remoteUserId,
                                           unsigned short& port);
KELVANE_C_API int VIDEO_RMGR_SendTo(void* handle, const char* serverAddress, unsigned short port);
KELVANE_C_API void VIDEO_RMGR_StopReceive(void* handle);
KELVANE_C_API void VIDEO_RMGR_SetRender(void* handle, int on);
KELVANE_C_API void VIDEO_RMGR_SetPreviewPos(void* handle, CRect rect);
KELVANE_API void VIDEO_RMGR_DrawText(void* handle, const char* text, int on);
KELVANE_API void VIDEO_RMGR_DrawText(void* handle, const char* text, POINT at, int on);
KELVANE_API void VIDEO_RMGR_DrawImage(void* handle, const char* file, POINT at, int on);
KELVANE_API void VIDEO_RMGR_DrawImage(void* handle, const char* file, IMG_DISPLAYMODE mode, int on);
KELVANE_C_API void VIDEO_RMGR_OnEraseBk(void* handle);
KELVANE_C_API void VIDEO_RMGR_SetRecord(void* handle, int on, void* context, VIDEO_RECORD_CALLBACK callback);
KELVANE_C_API int VIDEO_RMGR_SavePicture(void* handle, const char* path);

// Joins (enable non-zero) or leaves the multicast group of the login reply.
KELVANE_C_API int KVAV_MultiCast_Set(int enable, const char* groupAddress, unsigned short port,
                                     unsigned long confId, unsigned long userId);
