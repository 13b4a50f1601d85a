#pragma once
#include "CameraControl.h"
#include "CameraLibrary.h"

// A camera moved through the outside library "libCDll.so"; it only pans and
// tilts, and each held-button repeat moves it again.
class CSU_320 final : public CCameraControl
{
public:
    static constexpr const char* kLibraryName = "libCDll.so";

    explicit CSU_320(const CameraEnvironment& env);

    // Each: 1 once the library was called, 0 without it.
    bool Up() override;
    bool Down() override;
    bool Left() override;
    bool Right() override;

    uint32_t DeviceIndex() const { return m_device; }

private:
    bool Move(int direction);

    using ZX_ControlFn = int (*)(int direction, int device);
    uint32_t m_device;
    CCameraLibrary m_library;
    ZX_ControlFn m_control = nullptr;
};
