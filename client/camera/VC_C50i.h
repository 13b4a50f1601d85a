#pragma once
#include "SerialCameraControl.h"

// A VC-C50i camera. Each move first takes control of the camera and each
// Stop hands it back; what the camera answers is read and dropped.
class CVC_C50i final : public CSerialCameraControl
{
public:
    explicit CVC_C50i(const CameraEnvironment& env) : CSerialCameraControl(env, false) {}

    bool Left() override;
    bool Right() override;
    bool Up() override;
    bool Down() override;
    bool ZoomNear() override;
    bool ZoomFar() override;
    // Stops what moves, then EndControl in every case; its result.
    bool Stop() override;
    virtual bool BeginControl();
    virtual bool EndControl();

private:
    bool Move(bool& moving, std::span<const uint8_t> frame);
    bool Send(std::span<const uint8_t> frame);
};
