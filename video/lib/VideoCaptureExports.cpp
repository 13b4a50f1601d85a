#include <memory>
#include <new>

#include "DDSDraw.h"
#include "VideoCapEncDS.h"
#include "VideoCodec.h"
#include "VideoExports.h"
#include "VideoLibrary.h"

namespace {
CVideoCapEncDS* Capture(void* handle)
{
    return static_cast<CVideoCapEncDS*>(handle);
}
} // namespace

int VIDEO_CapDS_GetEncoderCount()
{
    return GetVideoCodecCount();
}

unsigned VIDEO_CapDS_GetEncoderName(int row, char* buffer, unsigned size)
{
    return GetVideoCodecName(row, buffer, size);
}

unsigned VIDEO_CapDS_GetDevicesCount()
{
    return CDSCapture::GetDevicesCount();
}

unsigned VIDEO_CapDS_GetDeviceName(unsigned index, char* buffer, unsigned size)
{
    return CDSCapture::GetDevicesName(index, buffer, size);
}

unsigned VIDEO_CapDS_GetDevicesVideoFormatCount(void* handle)
{
    return handle ? Capture(handle)->GetDevicesVideoFormatCount() : 0;
}

unsigned VIDEO_CapDS_GetDevicesVideoFormatInfo(void* handle, unsigned index, char* buffer, unsigned size)
{
    return handle ? Capture(handle)->GetDevicesVideoFormatInfo(index, buffer, size) : 0;
}

void* VIDEO_CapDS_Create(const VIDEO_CAPENC_PARAM& param, void* user, VIDEO_DATA_CALLBACK callback)
{
    // The object's frame block and queue buffer are large: running out of
    // memory is a failed create, not an exception in the caller.
    std::unique_ptr<CVideoCapEncDS> capture;
    try {
        capture = std::make_unique<CVideoCapEncDS>(user, callback, VideoLibraryLog());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!capture->StartCaptureEncode(param))
        return nullptr;
    return capture.release();
}

int VIDEO_CapDS_SetParam(void* handle, const VIDEO_CAPENC_PARAM& param)
{
    return handle ? Capture(handle)->SetParam(param) : 0;
}

void VIDEO_CapDS_EnableDataCallback(void* handle, int on)
{
    if (handle)
        Capture(handle)->EnableDataCallback(on);
}

void VIDEO_CapDS_Destroy(void*& handle)
{
    if (!handle)
        return;
    // The object stops its camera and encode thread before it goes.
    delete Capture(handle);
    handle = nullptr;
}

void VIDEO_CapDS_ShowPropertyPage(void* handle, HWND owner)
{
    if (handle)
        Capture(handle)->ShowPropertyPage(owner);
}

void VIDEO_CapDS_ShowConfigPage(void* handle, HWND owner)
{
    if (handle)
        Capture(handle)->ShowConfigPage(owner);
}

void VIDEO_CapDS_ShowCrossbar(void* handle, HWND owner)
{
    if (handle)
        Capture(handle)->ShowCrossBar(owner);
}

unsigned VIDEO_CapDS_GetInputCount(void* handle)
{
    return handle ? Capture(handle)->GetInputCount() : 0;
}

unsigned VIDEO_CapDS_GetInputName(void* handle, unsigned index, char* buffer, unsigned size)
{
    return handle ? Capture(handle)->GetInputName(index, buffer, size) : 0;
}

int VIDEO_CapDS_SetInputIndex(void* handle, unsigned index)
{
    return handle ? Capture(handle)->SetInputIndex(index) : 0;
}

int VIDEO_CapDS_SetInputType(void* handle, long number)
{
    return handle ? Capture(handle)->SetInputType(number) : 0;
}

int VIDEO_CapDS_GetVideoColor(void* handle, VIDEO_COLOR_PARAM control, long& value)
{
    return handle ? Capture(handle)->GetVideoColor(control, value) : 0;
}

int VIDEO_CapDS_SetVideoColor(void* handle, VIDEO_COLOR_PARAM control, long value)
{
    return handle ? Capture(handle)->SetVideoColor(control, value) : 0;
}

int VIDEO_CapDS_GetVideoStandand(void* handle, VIDEO_STANDAND_PARAM& group)
{
    if (!handle)
        return 0;
    int value = VIDEO_STANDAND_NONE;
    const int result = Capture(handle)->GetVideoStandand(value);
    group = static_cast<VIDEO_STANDAND_PARAM>(value);
    return result;
}

int VIDEO_CapDS_SetVideoStandand(void* handle, VIDEO_STANDAND_PARAM group)
{
    return handle ? Capture(handle)->SetVideoStandand(group) : 0;
}

uint32_t VIDEO_CapDS_AddRender(void* handle, HWND window)
{
    return handle ? Capture(handle)->AddRender(window) : 0;
}

void VIDEO_CapDS_RemoveRender(void* handle, uint32_t id)
{
    if (handle)
        Capture(handle)->RemoveRender(id);
}

int VIDEO_CapDS_EnableRender(void* handle, uint32_t id, int on)
{
    return handle ? Capture(handle)->EnableRender(id, on) : 0;
}

int VIDEO_CapDS_SetRenderPos(void* handle, uint32_t id, const RECT& rect)
{
    return handle ? Capture(handle)->SetRenderPos(id, ToVideoRect(rect)) : 0;
}

int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text)
{
    return handle ? Capture(handle)->SetRenderText(id, text) : 0;
}

int VIDEO_CapDS_SetRenderText(void* handle, uint32_t id, const char* text, POINT at)
{
    return handle ? Capture(handle)->SetRenderText(id, text, at.x, at.y) : 0;
}

int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char* file, IMG_DISPLAYMODE mode)
{
    return handle ? Capture(handle)->SetImage(id, file, mode) : 0;
}

int VIDEO_CapDS_SetImage(void* handle, uint32_t id, const char* file, POINT at)
{
    return handle ? Capture(handle)->SetImage(id, file, at.x, at.y) : 0;
}

int VIDEO_CapDS_SavePicture(void* handle, uint32_t id, const char* path)
{
    return handle ? Capture(handle)->SavePicture(id, path) : 0;
}

void VIDEO_CapDS_EnableOverlayRender(void*, int on)
{
    DDSDraw::SetOverlaySwitch(on != 0);
}
