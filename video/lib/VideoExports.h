// The video library's exported functions (libvideo.so). Capture-and-encode
// objects are named by opaque handles; every call that takes one does nothing
// (results are 0) for a null handle. Renders and previews are named by 32-bit
// ids counted from 1; an id that names nothing is ignored (results are 0).
// Windows are the ids of the window host set through VIDEO_SetWindowHost.
// The overloaded functions keep C++ linkage, as their callers link them; all
// others are plain C functions.
#pragma once
#include <cstdint>

#include "DSCapture.h"
#include "ImageOverlay.h"
#include "ImgFilterSetting.h"
#include "VideoFrameHead.h"
#include "VideoTypes.h"

#define VIDEO_API __attribute__((visibility("default")))
#define VIDEO_C_API extern "C" VIDEO_API

// The one window host of the process; it must outlive every render.
VIDEO_C_API void VIDEO_SetWindowHost(VideoWindowHost* host);
// The host set last, or null: the libraries that post to the program's
// windows reach them through it, and one drawing into windows of its own asks
// before it sets one.
VIDEO_C_API VideoWindowHost* VIDEO_GetWindowHost();

// Codec table and cameras. The name calls copy the name with its terminator
// and return its length, or 0 when the index is out of range or it does not fit.
VIDEO_C_API int VIDEO_CapDS_GetEncoderCount();
VIDEO_C_API unsigned VIDEO_CapDS_GetEncoderName(int row, char* buffer, unsigned size);
VIDEO_C_API unsigned VIDEO_CapDS_GetDevicesCount();
VIDEO_C_API unsigned VIDEO_CapDS_GetDeviceName(unsigned index, char* buffer, unsigned size);
VIDEO_C_API unsigned VIDEO_CapDS_GetDevicesVideoFormatCount(void* handle);
// 1 when format index exists and its text was copied.
VIDEO_C_API unsigned VIDEO_CapDS_GetDevicesVideoFormatInfo(void* handle, unsigned index, char* buffer,
                                                           unsigned size);

// A started capture-and-encode object, or null (the reason is in the log).
// Its frames reach the callback only after VIDEO_CapDS_EnableDataCallback(handle, 1).
VIDEO_C_API void* VIDEO_CapDS_Create(const VIDEO_CAPENC_PARAM& param, void* user,
                                     VIDEO_DATA_CALLBACK callback);
VIDEO_C_API int VIDEO_CapDS_SetParam(void* handle, const VIDEO_CAPENC_PARAM& param);
VIDEO_C_API void VIDEO_CapDS_EnableDataCallback(void* handle, int on);
// Stops and frees the object and clears the caller's handle.
VIDEO_C_API void VIDEO_CapDS_Destroy(void*& handle);

VIDEO_C_API void VIDEO_CapDS_ShowPropertyPage(void* handle, HWND owner);
VIDEO_C_API void VIDEO_CapDS_ShowConfigPage(void* handle, HWND owner);
VIDEO_C_API void VIDEO_CapDS_ShowCrossbar(void* handle, HWND owner);
VIDEO_C_API unsigned VIDEO_CapDS_GetInputCount(void* handle);
VIDEO_C_API unsigned VIDEO_CapDS_GetInputName(void* handle, unsigned index, char* buffer, unsigned size);
// Input counted from 0; the type form counts from 1.
VIDEO_C_API int VIDEO_CapDS_SetInputIndex(void* handle, unsigned index);
VIDEO_C_API int VIDEO_CapDS_SetInputType(void* handle, long number);
// Colour controls as 0 to 50.
VIDEO_C_API int VIDEO_CapDS_GetVideoColor(void* handle, VIDEO_COLOR_PARAM control, long& value);
VIDEO_C_API int VIDEO_CapDS_SetVideoColor(void* handle, VIDEO_COLOR_PARAM control, long value);
VIDEO_C_API int VIDEO_CapDS_GetVideoStandand(void* handle, VIDEO_STANDAND_PARAM& group);
VIDEO_C_API int VIDEO_CapDS_SetVideoStandand(void* handle, VIDEO_STANDAND_PARAM group);

// The object's previews, named by ids counted from 1 within it.
VIDEO_C_API uint32_t VIDEO_CapDS_AddRender(void* handle, HWND window);
VIDEO_C_API void VIDEO_CapDS_RemoveRender(void* handle, uint32_t id);
VIDEO_C_API int VIDEO_CapDS_EnableRender(void* handle, uint32_t id, int on);
VIDEO_C_API int VIDEO_CapDS_SetRenderPos(void* handle, uint32_t id, const RECT& rect);
VIDEO_API int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text);
VIDEO_API int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text, POINT at);
VIDEO_API int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char* file, IMG_DISPLAYMODE mode);
VIDEO_API int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char* file, POINT at);
VIDEO_C_API int VIDEO_CapDS_SavePicture(void* handle, uint32_t id, const char* path);
// The library-wide overlay switch of VIDEO_Render_EnableOverlay; the handle is not used.
VIDEO_C_API void VIDEO_CapDS_EnableOverlayRender(void* handle, int on);

// 0 when the window does not exist (or no host is set); then nothing is left behind.
VIDEO_C_API uint32_t VIDEO_Render_Create(HWND window);
VIDEO_C_API void VIDEO_Render_Destroy(uint32_t id);
VIDEO_C_API void VIDEO_Render_Write(uint32_t id, unsigned char* frame, uint32_t length);
VIDEO_C_API void VIDEO_Render_SetWindowPos(uint32_t id, const RECT& rect);
VIDEO_C_API void VIDEO_Render_EnableRend(uint32_t id, int on);
VIDEO_API void VIDEO_Render_DrawText(uint32_t id, const char* text);
VIDEO_API void VIDEO_Render_DrawText(uint32_t id, const char* text, POINT at);
VIDEO_API int VIDEO_Render_SetImage(uint32_t id, const char* file, IMG_DISPLAYMODE mode);
VIDEO_API int VIDEO_Render_SetImage(uint32_t id, const char* file, POINT at);
VIDEO_C_API int VIDEO_Render_SavePicture(uint32_t id, const char* path);
VIDEO_C_API void VIDEO_Render_OnEraseBk(uint32_t id);
VIDEO_C_API void VIDEO_Render_SetNotify(uint32_t id, HWND window, unsigned message, unsigned long wParam);
VIDEO_C_API void VIDEO_Render_SetRecord(uint32_t id, int on, void* user, VIDEO_RECORD_CALLBACK callback);
// For every render, present and future.
VIDEO_API void VIDEO_Render_EnablePostProc(int on);
VIDEO_API void VIDEO_Render_EnablePostProc(uint32_t id, int on);
VIDEO_C_API void VIDEO_Render_SetImgProcSetting(const ImgFilterSetting& setting);
VIDEO_C_API void VIDEO_Render_GetDefImgProcSetting(ImgFilterSetting& setting);
VIDEO_C_API void VIDEO_Render_EnableOverlay(int on);
VIDEO_C_API unsigned short VIDEO_Render_GetWidth(uint32_t id);
VIDEO_C_API unsigned short VIDEO_Render_GetHeight(uint32_t id);
