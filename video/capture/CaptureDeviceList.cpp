#include "CaptureDeviceList.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "TestPatternCamera.h"
#include "V4l2Device.h"

namespace {

// The numbers of /dev/video0, /dev/video1, ... in numeric order.
std::vector<unsigned long> VideoNodeNumbers()
{
    std::vector<unsigned long> numbers;
    DIR* dev = opendir("/dev");
    if (!dev)
        return numbers;
    while (const dirent* entry = readdir(dev)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "video", 5) != 0 || name[5] < '0' || name[5] > '9')
            continue;
        char* end = nullptr;
        const unsigned long number = std::strtoul(name + 5, &end, 10);
        if (*end == '\0')
            numbers.push_back(number);
    }
    closedir(dev);
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

} // namespace

std::vector<CaptureDeviceEntry> ListCaptureDevices()
{
    std::vector<CaptureDeviceEntry> devices;
    for (unsigned long number : VideoNodeNumbers()) {
        CaptureDeviceEntry entry;
        entry.path = "/dev/video" + std::to_string(number);
        if (V4l2Device::QueryCaptureCard(entry.path, entry.name))
            devices.push_back(entry);
    }
    devices.push_back({"", TestPatternCamera::kName});
    return devices;
}

std::unique_ptr<CaptureDevice> OpenCaptureDevice(size_t index)
{
    const std::vector<CaptureDeviceEntry> devices = ListCaptureDevices();
    if (index >= devices.size())
        return nullptr;
    if (devices[index].path.empty())
        return std::make_unique<TestPatternCamera>();
    return V4l2Device::Open(devices[index].path);
}
