#pragma once
#include "SerialCameraControl.h"

// A VISCA camera at address 1; every message is followed on the wire by a 00.
class CEVI_D31 final : public CSerialCameraControl
{
public:
    explicit CEVI_D31(const CameraEnvironment& env) : CSerialCameraControl(env, false) {}

    bool Left() override;
    bool Right() override;
    bool Up() override;
    bool Down() override;
    // Zoom tele.
    bool ZoomNear() override;
    // Zoom wide.
    bool ZoomFar() override;
    bool Stop() override;
};
