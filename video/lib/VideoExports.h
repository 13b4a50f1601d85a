// The video library's exported functions (libvideo.so). Renders are named by
// 32-bit ids counted from 1; an id that names no render is ignored (results
// are 0). Windows are the ids of the window host set through
// VIDEO_SetWindowHost. The overloaded functions keep C++ linkage, as their
// callers link them; all others are plain C functions.
#pragma once
#include <cstdint>

#include "ImageOverlay.h"
#include "ImgFilterSetting.h"
#include "VideoFrameHead.h"
#include "VideoTypes.h"

#define VIDEO_API __attribute__((visibility("default")))
#define VIDEO_C_API extern "C" VIDEO_API

// The one window host of the process; it must outlive every render.
VIDEO_C_API void VIDEO_SetWindowHost(VideoWindowHost* host);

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
