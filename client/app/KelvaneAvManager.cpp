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
