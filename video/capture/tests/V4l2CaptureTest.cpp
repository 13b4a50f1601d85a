#include <gtest/gtest.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>

#include "CaptureDeviceList.h"
#include "DSCapture.h"
#include "WaitUntil.h"

namespace {

std::string Output(const std::string& command)
{
    std::string text;
    if (FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The first V4L2 capture device of the list, -1 when the machine has none.
int FirstV4l2Device(std::string& path)
{
    const auto devices = ListCaptureDevices();
    for (size_t i = 0; i < devices.size(); ++i)
        if (!devices[i].path.empty()) {
            path = devices[i].path;
            return static_cast<int>(i);
        }
    return -1;
}

const char* FormatName(const std::string& fourcc)
{
    if (fourcc == "YUYV")
        return "YUY2";
    if (fourcc == "UYVY" || fourcc == "YVYU")
        return fourcc == "UYVY" ? "UYVY" : "YVYU";
    if (fourcc == "YU12")
        return "I420";
    if (fourcc == "YV12")
        return "YV12";
    if (fourcc == "BGR3")
        return "RGB24";
    if (fourcc == "MJPG")
        return "Unknown";
    return nullptr;
}

class CountingCapture : public CDSCapture
{
public:
    ~CountingCapture() override { StopCapture(); }
    void OnCaptureData(double, uint8_t*, int32_t length) override
    {
        std::lock_guard lock(mutex);
        lengths.push_back(length);
    }
    size_t Count()
    {
        std::lock_guard lock(mutex);
        return lengths.size();
    }
    std::mutex mutex;
    std::vector<int32_t> lengths;
};

} // namespace

TEST(V4l2CaptureTest, ListsAgreeWithV4l2CtlAndFramesArrive)
{
    std::string path;
    const int index = FirstV4l2Device(path);
    if (index < 0)
        GTEST_SKIP() << "No V4L2 capture device (/dev/video*) on this machine; the camera test is skipped.";

    // Formats: every discrete size and interval v4l2-ctl lists for a format
    // the library delivers is in the capture object's list.
    const std::string formats = Output("v4l2-ctl -d " + path + " --list-formats-ext");
    std::set<std::string> expected;
    const char* name = nullptr;
    std::string size;
    for (const std::string& line : Lines(formats)) {
        char fourcc[5] = {};
        unsigned width, height, fps;
        const char* at;
        if ((at = std::strstr(line.c_str(), "]: '")) && std::sscanf(at, "]: '%4c'", fourcc) == 1)
            name = FormatName(fourcc), size.clear();
        else if ((at = std::strstr(line.c_str(), "Size: Discrete ")) &&
                 std::sscanf(at, "Size: Discrete %ux%u", &width, &height) == 2)
            size = std::to_string(width) + "x" + std::to_string(height);
        else if (name && !size.empty() && (at = std::strstr(line.c_str(), "Interval: Discrete ")) &&
                 (at = std::strchr(at, '(')) && std::sscanf(at, "(%u.", &fps) == 1)
            expected.insert(size + " ," + std::to_string(fps) + " fps ," + name);
    }
    CountingCapture capture;
    ASSERT_EQ(capture.StartCapture({index, 0, 0}), 1) << path;
    std::set<std::string> listed;
    char text[260];
    for (unsigned i = 0; i < capture.GetDevicesVideoFormatCount(); ++i) {
        ASSERT_EQ(capture.GetDevicesVideoFormatInfo(i, text, sizeof text), 1u);
        listed.insert(text);
    }
    for (const std::string& format : expected)
        EXPECT_TRUE(listed.count(format)) << format;

    // Controls: integer controls with v4l2-ctl's ranges, and the colour
    // controls' 0..50 reading from their value.
    const std::string controls = Output("v4l2-ctl -d " + path + " --list-ctrls");
    const auto deviceControls = capture.GetDevice()->Controls();
    for (const std::string& line : Lines(controls)) {
        const char* at = std::strstr(line.c_str(), " 0x");
        unsigned id;
        int minimum, maximum, value;
        const char* range = std::strstr(line.c_str(), "(int)");
        const char* current = std::strstr(line.c_str(), " value=");
        if (!at || !range || !current || std::sscanf(at, " 0x%x", &id) != 1 ||
            std::sscanf(std::strchr(range, ':'), ": min=%d max=%d", &minimum, &maximum) != 2 ||
            std::sscanf(current, " value=%d", &value) != 1)
            continue;
        const auto found = std::find_if(deviceControls.begin(), deviceControls.end(),
                                        [&](const DeviceControl& c) { return c.id == id; });
        ASSERT_NE(found, deviceControls.end()) << line;
        EXPECT_EQ(found->minimum, minimum);
        EXPECT_EQ(found->maximum, maximum);
        if (id == V4L2_CID_BRIGHTNESS && maximum > minimum) {
            long reading = -1;
            ASSERT_EQ(capture.GetVideoColor(VIDEO_COLOR_BRIGHTNESS, reading), 1);
            EXPECT_EQ(reading, (int64_t{value} - minimum) * 50 / (int64_t{maximum} - minimum));
        }
    }

    // Thirty whole pictures of the capture format.
    ASSERT_TRUE(WaitUntil([&] { return capture.Count() >= 30; }, std::chrono::seconds(30)));
    capture.StopCapture();
    for (int32_t length : capture.lengths)
        EXPECT_EQ(static_cast<uint32_t>(length), capture.GetCaptureFormat().biSizeImage);
}
