#pragma once

// What the camera settings page asks of the camera panel: reopen its
// controller on another port, or replace it by one of another type.
class ICameraPanel
{
public:
    virtual ~ICameraPanel() = default;
    virtual void OpenController(int port, int baud) = 0;
    virtual void SetCameraType(int row, int baud) = 0;
};
