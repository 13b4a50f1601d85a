#pragma once
#include "SerialCameraControl.h"

// A VIDEOTREC pan/tilt head; its stop goes out on every Stop, moving or not.
class CVIDEOTREC_PWT final : public CSerialCameraControl
{
public:
    explicit CVIDEOTREC_PWT(const CameraEnvironment& env) : CSerialCameraControl(env, false) {}

    bool Left() override;
    bool Right() override;
    bool Up() override;
    bool Down() override;
    bool ZoomNear() override;
    bool ZoomFar() override;
    // Always 0.
    bool Stop() override;
};
