#include "KelvaneAvManager.h"

#include "Kelvane.h"

int CKelvaneAvManager::MultiCastSet(int enable, const char* groupAddress, uint16_t port, uint32_t confId,
                                    uint32_t userId)
{
    return KVAV_MultiCast_Set(enable, groupAddress, port, confId, userId);
}

int CKelvaneAvManager::AddSource(uint32_t userId)
{
    return AUDIO_MGR_AddSource(userId);
}

int CKelvaneAvManager::DelSource(uint32_t userId)
{
    return AUDIO_MGR_DelSource(userId);
}

int CKelvaneAvManager::StartSend(int confId, int userId, const char* serverAddress, uint16_t port)
{
    return VIDEO_SMGR_StartSend(confId, userId, serverAddress, port);
}

int CKelvaneAvManager::ConnectAudio(int confId, uint32_t userId, const char* serverAddress, uint16_t port)
{
    return AUDIO_MGR_Connect(confId, userId, serverAddress, port);
}

void CKelvaneAvManager::DisconnectAudio()
{
    AUDIO_MGR_Disconnect();
}

void CKelvaneAvManager::StopSend()
{
    VIDEO_SMGR_StopSend();
}

void CKelvaneAvManager::SetVideoWidth(int oldWidth, int newWidth)
{
    VIDEO_SMGR_SetVideoWidth(oldWidth, newWidth);
}

void CKelvaneAvManager::SetSendAudio(int on)
{
    AUDIO_MGR_SetSendAudio(on);
}

int CKelvaneAvManager::GetPlayEnergy()
{
    return AUDIO_MGR_GetPlayEnergy();
}

int CKelvaneAvManager::GetCapDevicesCount()
{
    return AUDIO_MGR_GetCapDevicesCount();
}

int CKelvaneAvManager::GetCapDeviceName(unsigned index, char* name, unsigned size)
{
    return AUDIO_MGR_GetCapDeviceName(index, name, size);
}

int CKelvaneAvManager::GetPlayDevicesCount()
{
    return AUDIO_MGR_GetPlayDevicesCount();
}

int CKelvaneAvManager::GetPlayDeviceName(unsigned index, char* name, unsigned size)
{
    return AUDIO_MGR_GetPlayDeviceName(index, name, size);
}

uint8_t CKelvaneAvManager::GetEncodeFormatCount()
{
    return AUDIO_MGR_GetEncodeFormatCount();
}

unsigned CKelvaneAvManager::GetEncodeFormatName(uint8_t index, uint8_t& codecId, char* name, unsigned size)
{
    return AUDIO_MGR_GetEncodeFormatName(index, codecId, name, size);
}

int CKelvaneAvManager::StartAudioCapture(int device)
{
    return AUDIO_MGR_StartCapture(device);
}

void CKelvaneAvManager::StopAudioCapture()
{
    AUDIO_MGR_StopCapture();
}

int CKelvaneAvManager::StartPlay(int device)
{
    return AUDIO_MGR_StartPlay(device);
}

void CKelvaneAvManager::StopPlay()
{
    AUDIO_MGR_StopPlay();
}

void CKelvaneAvManager::StopVideoCapture()
{
    VIDEO_SMGR_StopCapture();
}

void CKelvaneAvManager::SetAEC(int on)
{
    AUDIO_MGR_SetAEC(on);
}

void CKelvaneAvManager::SetVolumeControl(int value)
{
    AUDIO_MGR_SetVolumeControl(value);
}

void CKelvaneAvManager::AutoSetFEC(int on)
{
    AUDIO_MGR_AutoSetFEC(on);
}

void CKelvaneAvManager::SetPlayLocal(int on)
{
    AUDIO_MGR_SetPlayLocal(on);
}

int CKelvaneAvManager::ProcesserSetParam(int id, void* value)
{
    return AUDIO_MGR_Processer_SetParam(id, value);
}

int CKelvaneAvManager::ProcesserGetParam(int id, void* value)
{
    return AUDIO_MGR_Processer_GetParam(id, value);
}

int CKelvaneAvManager::EnumDevices(std::vector<std::string>& names)
{
    return VIDEO_EnumDevices(names);
}

int CKelvaneAvManager::EnumEncoders(std::vector<std::string>& names)
{
    return VIDEO_EnumEncoders(names);
}

void CKelvaneAvManager::EnableOverlay(int on)
{
    VIDEO_EnableOverlay(on);
}

void CKelvaneAvManager::EnablePostProc(int on)
{
    VIDEO_EnablePostProc(on);
}

int CKelvaneAvManager::StartVideoCapture(int device, int format, int encoder, int encodeMode, int bitRateKbps,
                                         int width, int height)
{
    return VIDEO_SMGR_StartCapture(device, format, encoder, encodeMode, bitRateKbps, width, height);
}

void CKelvaneAvManager::SetBitRate(int kbps)
{
    VIDEO_SMGR_SetBitRate(kbps);
}

int CKelvaneAvManager::SetFrameRate(int fps)
{
    return VIDEO_SMGR_SetFrameRate(fps);
}

int CKelvaneAvManager::GetDevicesVideoFormat(std::vector<std::string>& names)
{
    return VIDEO_SMGR_GetDevicesVideoFormat(names);
}

int CKelvaneAvManager::GetVideoSource(std::vector<std::string>& names)
{
    return VIDEO_SMGR_GetVideoSource(names);
}

int CKelvaneAvManager::SetVideoSourceIndex(int index)
{
    return VIDEO_SMGR_SetVideoSourceIndex(index);
}

void CKelvaneAvManager::ShowPropertyPage(void* parent)
{
    VIDEO_SMGR_ShowPropertyPage(reinterpret_cast<HWND>(parent));
}

void CKelvaneAvManager::ShowCrossBarPage(void* parent)
{
    VIDEO_SMGR_ShowCrossBarPage(reinterpret_cast<HWND>(parent));
}

namespace {
CRect ToRect(const IAvManager::Rect& rect)
{
    return CRect{rect.left, rect.top, rect.right, rect.bottom};
}
} // namespace

void CKelvaneAvManager::SetAudioRecord(int on, AudioPacketCallback callback, void* context)
{
    AUDIO_MGR_SetRecord(on, callback, context);
}

int CKelvaneAvManager::StartPreview(void* user, WindowId window, uint32_t message)
{
    return VIDEO_SMGR_StartPreview(user, window, message);
}

void CKelvaneAvManager::StopPreview()
{
    VIDEO_SMGR_StopPreview();
}

void CKelvaneAvManager::SetRender(int on)
{
    VIDEO_SMGR_SetRender(on);
}

void CKelvaneAvManager::SetPreviewPos(const Rect& rect)
{
    VIDEO_SMGR_SetPreviewPos(ToRect(rect));
}

void CKelvaneAvManager::DrawText(const char* text, int on)
{
    VIDEO_SMGR_DrawText(text, on);
}

void CKelvaneAvManager::DrawTextAt(const char* text, int x, int y, int on)
{
    VIDEO_SMGR_DrawText(text, POINT{x, y}, on);
}

void CKelvaneAvManager::OnEraseBk()
{
    VIDEO_SMGR_OnEraseBk();
}

void CKelvaneAvManager::SetRecord(int on, void* context, VideoFrameCallback callback)
{
    VIDEO_SMGR_SetRecord(on, context, callback);
}

int CKelvaneAvManager::SavePicture(const char* path)
{
    return VIDEO_SMGR_SavePicture(path);
}

int CKelvaneAvManager::AddPreviewWindow(void* user, WindowId window, uint32_t message)
{
    return VIDEO_SMGR_AddPreviewWindow(user, window, message);
}

void CKelvaneAvManager::StopPreviewWindow()
{
    VIDEO_SMGR_StopPreviewWindow();
}

void CKelvaneAvManager::SetRenderWindow(int on)
{
    VIDEO_SMGR_SetRenderWindow(on);
}

void CKelvaneAvManager::SetPreviewPosWindow(const Rect& rect)
{
    VIDEO_SMGR_SetPreviewPosWindow(ToRect(rect));
}

IAvManager::Receiver CKelvaneAvManager::RmgrStartPreview(void* user, WindowId window, uint32_t message)
{
    return VIDEO_RMGR_StartPreview(user, window, message);
}

void CKelvaneAvManager::RmgrStopPreview(Receiver& receiver)
{
    VIDEO_RMGR_StopPreview(receiver);
}

int CKelvaneAvManager::RmgrBindLocalPort(Receiver receiver, int confId, int userId, int remoteUserId,
                                         uint16_t& port)
{
    return VIDEO_RMGR_BindLocalPort(receiver, confId, userId, remoteUserId, port);
}

int CKelvaneAvManager::RmgrSendTo(Receiver receiver, const char* serverAddress, uint16_t port)
{
    return VIDEO_RMGR_SendTo(receiver, serverAddress, port);
}

void CKelvaneAvManager::RmgrSetRender(Receiver receiver, int on)
{
    VIDEO_RMGR_SetRender(receiver, on);
}

void CKelvaneAvManager::RmgrSetPreviewPos(Receiver receiver, const Rect& rect)
{
    VIDEO_RMGR_SetPreviewPos(receiver, ToRect(rect));
}

void CKelvaneAvManager::RmgrDrawText(Receiver receiver, const char* text, int on)
{
    VIDEO_RMGR_DrawText(receiver, text, on);
}

void CKelvaneAvManager::RmgrDrawTextAt(Receiver receiver, const char* text, int x, int y, int on)
{
    VIDEO_RMGR_DrawText(receiver, text, POINT{x, y}, on);
}

void CKelvaneAvManager::RmgrOnEraseBk(Receiver receiver)
{
    VIDEO_RMGR_OnEraseBk(receiver);
}

void CKelvaneAvManager::RmgrSetRecord(Receiver receiver, int on, void* context, VideoFrameCallback callback)
{
    VIDEO_RMGR_SetRecord(receiver, on, context, callback);
}

int CKelvaneAvManager::RmgrSavePicture(Receiver receiver, const char* path)
{
    return VIDEO_RMGR_SavePicture(receiver, path);
}
