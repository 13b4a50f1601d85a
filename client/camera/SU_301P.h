#pragma once
#include "CameraControl.h"
#include "CameraLibrary.h"

// A camera moved through the outside library "libCDLL_301P.so", always its
// camera 0. Every move (and every held-button repeat) opens the camera and
// runs its motor function; without that function the camera is closed.
class CSU_301P final : public CCameraControl
{
public:
    static constexpr const char* kLibraryName = "libCDLL_301P.so";

    explicit CSU_301P(const CameraEnvironment& env);

    bool Up() override;
    bool Down() override;
    bool Left() override;
    bool Right() override;

private:
    using GetCamNumFn = int (*)();
    using GetCamNameFn = bool (*)(int, char*);
    using OpenCamFn = bool (*)(int);
    using CloseCamFn = bool (*)();
    using MotoFn = void (*)();

    bool Move(MotoFn motor);

    CCameraLibrary m_library;
    GetCamNumFn m_getCamNum;
    GetCamNameFn m_getCamName;
    OpenCamFn m_openCam;
    CloseCamFn m_closeCam;
    MotoFn m_motoUp;
    MotoFn m_motoDown;
    MotoFn m_motoLeft;
    MotoFn m_motoRight;
};
