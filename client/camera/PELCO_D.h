#pragma once
#include "SerialCameraControl.h"

// A Pelco-D camera at address 1.
class CPELCO_D final : public CSerialCameraControl
{
public:
    explicit CPELCO_D(const CameraEnvironment& env) : CSerialCameraControl(env, false) {}

    bool Left() override;
    bool Right() override;
    bool Up() override;
    bool Down() override;
    // Zoom wide.
    bool ZoomNear() override;
    // Zoom tele.
    bool ZoomFar() override;
    bool Stop() override;
};
