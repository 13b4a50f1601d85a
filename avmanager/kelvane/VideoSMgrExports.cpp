// The VIDEO_ settings of the video library and the VIDEO_SMGR_ family of the
// one library-wide send manager (the local camera).
#include "Kelvane.h"
#include "KelvaneGlobals.h"

namespace {
constexpr unsigned kNameBuffer = 260;

CVideoManagerS& Sender()
{
    return Kelvane().videoS;
}

// Names by index into the list, emptied first; a name that cannot be read is skipped.
template <class Count, class Name> int FillNames(CStringList& names, Count count, Name name)
{
    names.clear();
    const int n = static_cast<int>(count());
    for (int i = 0; i < n; ++i) {
        char buffer[kNameBuffer] = {};
        if (name(i, buffer, kNameBuffer) != 0)
            names.emplace_back(buffer);
    }
    return static_cast<int>(names.size());
}
} // namespace

int VIDEO_EnumDevices(CStringList& names)
{
    return FillNames(names, VIDEO_CapDS_GetDevicesCount, [](int i, char* buffer, unsigned size) {
        return VIDEO_CapDS_GetDeviceName(static_cast<unsigned>(i), buffer, size);
    });
}

int VIDEO_EnumEncoders(CStringList& names)
{
    return FillNames(names, VIDEO_CapDS_GetEncoderCount, VIDEO_CapDS_GetEncoderName);
}

void VIDEO_EnableOverlay(int on)
{
    VIDEO_Render_EnableOverlay(on);
    Sender().EnableOverlay(on);
}

void VIDEO_EnablePostProc(int on)
{
    VIDEO_Render_EnablePostProc(on);
}

void VIDEO_SetImgProcSetting(const ImgFilterSetting& setting)
{
    VIDEO_Render_SetImgProcSetting(setting);
}

void VIDEO_GetDefImgProcSetting(ImgFilterSetting& setting)
{
    VIDEO_Render_GetDefImgProcSetting(setting);
}

int VIDEO_SMGR_StartCapture(int device, int format, int encoder, int encodeMode, int bitRateKbps, int width,
                            int height)
{
    return Sender().StartCapture(device, format, encoder, encodeMode, bitRateKbps, width, height);
}

void VIDEO_SMGR_StopCapture()
{
    Sender().StopCapture();
}

void VIDEO_SMGR_SetBitRate(int kbps)
{
    Sender().SetBitRate(kbps);
}

int VIDEO_SMGR_SetFrameRate(int fps)
{
    return Sender().SetFrameRate(fps);
}

void VIDEO_SMGR_SetVideoWidth(int oldWidth, int newWidth)
{
    Sender().SetVideoWidth(oldWidth, newWidth);
}

int VIDEO_SMGR_GetDevicesVideoFormat(CStringList& formats)
{
    return Sender().GetDevicesVideoFormat(formats);
}

int VIDEO_SMGR_GetVideoSource(CStringList& inputs)
{
    return Sender().GetVideoSource(inputs);
}

int VIDEO_SMGR_SetVideoSourceIndex(int index)
{
    return Sender().SetVideoSourceIndex(index);
}

int VIDEO_SMGR_StartSend(int confId, int userId, const char* serverAddress, unsigned short port)
{
    return Sender().StartSend(static_cast<uint32_t>(confId), static_cast<uint32_t>(userId), serverAddress,
                              port);
}

void VIDEO_SMGR_StopSend()
{
    Sender().StopSend();
}

int VIDEO_SMGR_StartPreview(void* user, HWND window, DWORD message)
{
    // The program's windows are known to the video library only: the message
    // announcing the preview is posted through its host.
    Sender().SetWindowHost(VIDEO_GetWindowHost());
    return Sender().StartPreview(user, window, message);
}

void VIDEO_SMGR_StopPreview()
{
    Sender().StopPreview();
}

void VIDEO_SMGR_SetRender(int on)
{
    Sender().SetRender(on);
}

void VIDEO_SMGR_SetPreviewPos(CRect rect)
{
    Sender().SetPreviewPos(rect);
}

int VIDEO_SMGR_AddPreviewWindow(void* user, HWND window, DWORD message)
{
    Sender().SetWindowHost(VIDEO_GetWindowHost());
    return Sender().AddPreviewWindow(user, window, message);
}

void VIDEO_SMGR_StopPreviewWindow()
{
    Sender().StopPreviewWindow();
}

void VIDEO_SMGR_SetRenderWindow(int on)
{
    Sender().SetRenderWindow(on);
}

void VIDEO_SMGR_SetPreviewPosWindow(CRect rect)
{
    Sender().SetPreviewPosWindow(rect);
}

void VIDEO_SMGR_DrawText(const char* text, int on)
{
    Sender().DrawText(text, on);
}

void VIDEO_SMGR_DrawText(const char* text, POINT at, int on)
{
    Sender().DrawText(text, at, on);
}

void VIDEO_SMGR_DrawImage(const char* file, IMG_DISPLAYMODE mode, int on)
{
    Sender().DrawImage(file, mode, on);
}

void VIDEO_SMGR_DrawImage(const char* file, POINT at, int on)
{
    Sender().DrawImage(file, at, on);
}

void VIDEO_SMGR_OnEraseBk()
{
    Sender().OnEraseBk();
}

void VIDEO_SMGR_SetRecord(int on, void* context, VIDEO_RECORD_CALLBACK callback)
{
    Sender().SetRecord(on, context, callback);
}

int VIDEO_SMGR_SavePicture(const char* path)
{
    return Sender().SavePicture(path);
}

void VIDEO_SMGR_ShowPropertyPage(HWND parent)
{
    Sender().ShowPropertyPage(parent);
}

void VIDEO_SMGR_ShowCrossBarPage(HWND parent)
{
    Sender().ShowCrossBarPage(parent);
}

void VIDEO_SMGR_ShowConfigPage(HWND parent)
{
    Sender().ShowConfigPage(parent);
}

long VIDEO_SMGR_GetVideoColor(VIDEO_COLOR_PARAM which)
{
    return Sender().GetVideoColor(which);
}

int VIDEO_SMGR_SetVideoColor(VIDEO_COLOR_PARAM which, long value)
{
    return Sender().SetVideoColor(which, value);
}

VIDEO_STANDAND_PARAM VIDEO_SMGR_GetVideoStandand()
{
    return Sender().GetVideoStandand();
}

int VIDEO_SMGR_SetVideoStandand(VIDEO_STANDAND_PARAM standard)
{
    return Sender().SetVideoStandand(standard);
}

int VIDEO_SMGR_SetVideoInputType(long type)
{
    return Sender().SetVideoInputType(type);
}
