#pragma once
#include <memory>
#include <string>
#include <vector>

#include "CaptureDevice.h"

// The system's cameras in one list that both the names and the opening come
// from, so a device index always opens the device named at that index: the
// V4L2 capture devices /dev/videoN by number, then the test-pattern camera,
// last so that the indexes users saved for real cameras hold.
struct CaptureDeviceEntry
{
    std::string path; // empty for the test-pattern camera
    std::string name;
};

std::vector<CaptureDeviceEntry> ListCaptureDevices();
// Null when the index is past the list or the device cannot be opened.
std::unique_ptr<CaptureDevice> OpenCaptureDevice(size_t index);
