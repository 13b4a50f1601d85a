#include "DDSDraw.h"
#include "VideoExports.h"
#include "VideoLibrary.h"
#include "VideoRenderManager.h"

void VIDEO_SetWindowHost(VideoWindowHost* host)
{
    SetVideoWindowHost(host);
}

VideoWindowHost* VIDEO_GetWindowHost()
{
    return GetVideoWindowHost();
}

uint32_t VIDEO_Render_Create(HWND window)
{
    VideoRenderManager* renders = VideoLibraryRenders();
    return renders ? renders->Create(window) : 0;
}

void VIDEO_Render_Destroy(uint32_t id)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->Destroy(id);
}

void VIDEO_Render_Write(uint32_t id, unsigned char* frame, uint32_t length)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->Write(id, frame, length);
}

void VIDEO_Render_SetWindowPos(uint32_t id, const RECT& rect)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->SetWindowPos(id, ToVideoRect(rect));
}

void VIDEO_Render_EnableRend(uint32_t id, int on)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->EnableRend(id, on);
}

void VIDEO_Render_DrawText(uint32_t id, const char* text)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->DrawText(id, text);
}

void VIDEO_Render_DrawText(uint32_t id, const char* text, POINT at)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->DrawTextAt(id, text, at.x, at.y);
}

int VIDEO_Render_SetImage(uint32_t id, const char* file, IMG_DISPLAYMODE mode)
{
    VideoRenderManager* renders = VideoLibraryRenders();
    return renders ? renders->SetImage(id, file, mode) : 0;
}

int VIDEO_Render_SetImage(uint32_t id, const char* file, POINT at)
{
    VideoRenderManager* renders = VideoLibraryRenders();
    return renders ? renders->SetImageAt(id, file, at.x, at.y) : 0;
}

int VIDEO_Render_SavePicture(uint32_t id, const char* path)
{
    VideoRenderManager* renders = VideoLibraryRenders();
    return renders ? renders->SavePicture(id, path) : 0;
}

void VIDEO_Render_OnEraseBk(uint32_t id)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->OnEraseBk(id);
}

void VIDEO_Render_SetNotify(uint32_t id, HWND window, unsigned message, unsigned long wParam)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->SetNotify(id, window, message, wParam);
}

void VIDEO_Render_SetRecord(uint32_t id, int on, void* user, VIDEO_RECORD_CALLBACK callback)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->SetRecord(id, on, user, callback);
}

void VIDEO_Render_EnablePostProc(int on)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->EnablePostProc(on);
}

void VIDEO_Render_EnablePostProc(uint32_t id, int on)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->EnablePostProcForRender(id, on);
}

void VIDEO_Render_SetImgProcSetting(const ImgFilterSetting& setting)
{
    if (VideoRenderManager* renders = VideoLibraryRenders())
        renders->SetImgProcSetting(setting);
}

void VIDEO_Render_GetDefImgProcSetting(ImgFilterSetting& setting)
{
    VideoRenderManager::GetDefImgProcSetting(setting);
}

void VIDEO_Render_EnableOverlay(int on)
{
    DDSDraw::SetOverlaySwitch(on != 0);
}

unsigned short VIDEO_Render_GetWidth(uint32_t id)
{
    VideoRenderManager* renders = VideoLibraryRenders();
    return renders ? renders->GetWidth(id) : 0;
}

unsigned short VIDEO_Render_GetHeight(uint32_t id)
{
    VideoRenderManager* renders = VideoLibraryRenders();
    return renders ? renders->GetHeight(id) : 0;
}
