// The VIDEO_RMGR_ family: one receiver per handle. Every call but
// VIDEO_RMGR_StartPreview takes the handle first and ignores a null one.
#include <cstdint>

#include "Kelvane.h"
#include "KelvaneGlobals.h"

namespace {
CVideoManagerR* Receiver(void* handle)
{
    return static_cast<CVideoManagerR*>(handle);
}
} // namespace

void* VIDEO_RMGR_StartPreview(void* user, HWND window, DWORD message)
{
    KelvaneGlobals& globals = Kelvane();
    CVideoManagerR* receiver =
        CVideoManagerR::StartPreview(reinterpret_cast<uintptr_t>(user), window, message, globals.app.Log(),
                                     globals.clock, &globals.net);
    if (!receiver)
        return nullptr;
    std::lock_guard guard(globals.receiversLock);
    globals.receivers.insert(receiver);
    return receiver;
}

void VIDEO_RMGR_StopPreview(void*& handle)
{
    CVideoManagerR* receiver = Receiver(handle);
    if (!receiver)
        return;
    KelvaneGlobals& globals = Kelvane();
    {
        std::lock_guard guard(globals.receiversLock);
        globals.receivers.erase(receiver);
    }
    CVideoManagerR::StopPreview(receiver);
    handle = nullptr;
}

int VIDEO_RMGR_BindLocalPort(void* handle, int confId, int userId, int remoteUserId, unsigned short& port)
{
    if (!handle)
        return 0;
    return Receiver(handle)->BindLocalPort(static_cast<uint32_t>(confId), static_cast<uint32_t>(userId),
                                           static_cast<uint32_t>(remoteUserId), port);
}

int VIDEO_RMGR_SendTo(void* handle, const char* serverAddress, unsigned short port)
{
    return handle ? Receiver(handle)->SendTo(serverAddress, port) : 0;
}

void VIDEO_RMGR_StopReceive(void* handle)
{
    if (handle)
        Receiver(handle)->StopReceive();
}

void VIDEO_RMGR_SetRender(void* handle, int on)
{
    if (handle)
        Receiver(handle)->SetRender(on);
}

void VIDEO_RMGR_SetPreviewPos(void* handle, CRect rect)
{
    if (handle)
        Receiver(handle)->SetPreviewPos(rect);
}

void VIDEO_RMGR_DrawText(void* handle, const char* text, int on)
{
    if (handle)
        Receiver(handle)->DrawText(text, on);
}

void VIDEO_RMGR_DrawText(void* handle, const char* text, POINT at, int on)
{
    if (handle)
        Receiver(handle)->DrawText(text, at, on);
}

void VIDEO_RMGR_DrawImage(void* handle, const char* file, POINT at, int on)
{
    if (handle)
        Receiver(handle)->DrawImage(file, at, on);
}

void VIDEO_RMGR_DrawImage(void* handle, const char* file, IMG_DISPLAYMODE mode, int on)
{
    if (handle)
        Receiver(handle)->DrawImage(file, mode, on);
}

void VIDEO_RMGR_OnEraseBk(void* handle)
{
    if (handle)
        Receiver(handle)->OnEraseBk();
}

void VIDEO_RMGR_SetRecord(void* handle, int on, void* context, VIDEO_RECORD_CALLBACK callback)
{
    if (handle)
        Receiver(handle)->SetRecord(on, context, callback);
}

int VIDEO_RMGR_SavePicture(void* handle, const char* path)
{
    return handle ? Receiver(handle)->SavePicture(path) : 0;
}
