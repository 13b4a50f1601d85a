#include "V4l2Device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

namespace {

int Ioctl(int fd, unsigned long request, void* arg)
{
    int result;
    do
        result = ioctl(fd, request, arg);
    while (result < 0 && errno == EINTR);
    return result;
}

uint32_t CaptureCaps(const v4l2_capability& caps)
{
    return (caps.capabilities & V4L2_CAP_DEVICE_CAPS) ? caps.device_caps : caps.capabilities;
}

std::string CardName(const v4l2_capability& caps)
{
    return std::string(reinterpret_cast<const char*>(caps.card),
                       strnlen(reinterpret_cast<const char*>(caps.card), sizeof caps.card));
}

int OpenCapture(const std::string& path, std::string& card)
{
    const int fd = open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    v4l2_capability caps{};
    if (Ioctl(fd, VIDIOC_QUERYCAP, &caps) < 0 || !(CaptureCaps(caps) & V4L2_CAP_VIDEO_CAPTURE) ||
        !(CaptureCaps(caps) & V4L2_CAP_STREAMING)) {
        close(fd);
        return -1;
    }
    card = CardName(caps);
    return fd;
}

bool Contains(std::string text, const char* word)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text.find(word) != std::string::npos;
}

// Manual setting of a control means turning its automatic counterpart off.
uint32_t AutoControlOf(uint32_t id)
{
    switch (id) {
    case V4L2_CID_BRIGHTNESS:
        return V4L2_CID_AUTOBRIGHTNESS;
    case V4L2_CID_HUE:
        return V4L2_CID_HUE_AUTO;
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
        return V4L2_CID_AUTO_WHITE_BALANCE;
    case V4L2_CID_GAIN:
        return V4L2_CID_AUTOGAIN;
    default:
        return 0;
    }
}

} // namespace

bool V4l2Device::QueryCaptureCard(const std::string& path, std::string& card)
{
    const int fd = OpenCapture(path, card);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

std::unique_ptr<V4l2Device> V4l2Device::Open(const std::string& path)
{
    std::string card;
    const int fd = OpenCapture(path, card);
    if (fd < 0)
        return nullptr;
    std::unique_ptr<V4l2Device> device(new V4l2Device(fd, card));
    device->ListFormats();
    return device;
}

V4l2Device::V4l2Device(int fd, std::string name) : m_fd(fd), m_name(std::move(name))
{}

V4l2Device::~V4l2Device()
{
    Stop();
    close(m_fd);
}

void V4l2Device::ListFormats()
{
    v4l2_fmtdesc description{};
    description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    for (description.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FMT, &description) == 0; ++description.index) {
        const uint32_t pixelFormat = description.pixelformat;
        if (!IsDeliverablePixelFormat(pixelFormat))
            continue;
        std::vector<std::pair<uint32_t, uint32_t>> sizes;
        v4l2_frmsizeenum size{};
        size.pixel_format = pixelFormat;
        for (size.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                sizes.emplace_back(size.discrete.width, size.discrete.height);
                continue;
            }
            // A range of sizes: its two ends.
            sizes.emplace_back(size.stepwise.min_width, size.stepwise.min_height);
            sizes.emplace_back(size.stepwise.max_width, size.stepwise.max_height);
            break;
        }
        for (const auto& [width, height] : sizes) {
            CaptureFormat format;
            format.pixelFormat = pixelFormat;
            format.width = static_cast<int32_t>(width);
            format.height = static_cast<int32_t>(height);
            v4l2_frmivalenum interval{};
            interval.pixel_format = pixelFormat;
            interval.width = width;
            interval.height = height;
            bool any = false;
            for (interval.index = 0; Ioctl(m_fd, VIDIOC_ENUM_FRAMEINTERVALS, &interval) == 0;
                 ++interval.index) {
                any = true;
                if (interval.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                    format.intervalNumerator = interval.discrete.numerator;
                    format.intervalDenominator = interval.discrete.denominator;
                    m_formats.push_back(format);
                    continue;
                }
                // A range of intervals: its fastest end.
                format.intervalNumerator = interval.stepwise.min.numerator;
                format.intervalDenominator = interval.stepwise.min.denominator;
                m_formats.push_back(format);
                break;
            }
            if (!any)
                m_formats.push_back(format);
        }
    }
}

bool V4l2Device::SelectFormat(size_t index)
{
    if (index >= m_formats.size())
        return false;
    const CaptureFormat& wanted = m_formats[index];
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<uint32_t>(wanted.width);
    format.fmt.pix.height = static_cast<uint32_t>(wanted.height);
    format.fmt.pix.pixelformat = wanted.pixelFormat;
    format.fmt.pix.field = V4L2_FIELD_ANY;
    if (Ioctl(m_fd, VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != wanted.pixelFormat ||
        format.fmt.pix.width != static_cast<uint32_t>(wanted.width) ||
        format.fmt.pix.height != static_cast<uint32_t>(wanted.height))
        return false;
    if (wanted.intervalNumerator && wanted.intervalDenominator) {
        // The frame rate is a wish: a device that keeps its own still delivers.
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe.numerator = wanted.intervalNumerator;
        parm.parm.capture.timeperframe.denominator = wanted.intervalDenominator;
        Ioctl(m_fd, VIDIOC_S_PARM, &parm);
    }
    return true;
}

int V4l2Device::CurrentFormat()
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_fd, VIDIOC_G_FMT, &format) < 0)
        return -1;
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    const bool haveRate = Ioctl(m_fd, VIDIOC_G_PARM, &parm) == 0;
    int sameSize = -1;
    for (size_t i = 0; i < m_formats.size(); ++i) {
        const CaptureFormat& f = m_formats[i];
        if (f.pixelFormat != format.fmt.pix.pixelformat ||
            f.width != static_cast<int32_t>(format.fmt.pix.width) ||
            f.height != static_cast<int32_t>(format.fmt.pix.height))
            continue;
        if (sameSize < 0)
            sameSize = static_cast<int>(i);
        if (haveRate && f.intervalNumerator == parm.parm.capture.timeperframe.numerator &&
            f.intervalDenominator == parm.parm.capture.timeperframe.denominator)
            return static_cast<int>(i);
    }
    return sameSize;
}

bool V4l2Device::PictureFormat(BITMAPINFOHEADER& header)
{
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (Ioctl(m_fd, VIDIOC_G_FMT, &format) < 0)
        return false;
    if (!DeliveredPictureFormat(format.fmt.pix.pixelformat, static_cast<int32_t>(format.fmt.pix.width),
                                static_cast<int32_t>(format.fmt.pix.height), header))
        return false;
    m_pix = format.fmt.pix;
    return true;
}

bool V4l2Device::Start(FrameSink sink)
{
    Stop();
    BITMAPINFOHEADER header;
    if (!PictureFormat(header) || !m_reader.Open(m_pix))
        return false;

    v4l2_requestbuffers request{};
    request.count = 4;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (Ioctl(m_fd, VIDIOC_REQBUFS, &request) < 0 || request.count == 0)
        return false;
    m_buffers.resize(request.count);
    for (uint32_t i = 0; i < request.count; ++i) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = i;
        if (Ioctl(m_fd, VIDIOC_QUERYBUF, &buffer) < 0) {
            ReleaseBuffers();
            return false;
        }
        void* start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buffer.m.offset);
        if (start == MAP_FAILED) {
            ReleaseBuffers();
            return false;
        }
        m_buffers[i] = {start, buffer.length};
        if (Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0) {
            ReleaseBuffers();
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    m_stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0 || Ioctl(m_fd, VIDIOC_STREAMON, &type) < 0) {
        ReleaseBuffers();
        return false;
    }
    m_sink = std::move(sink);
    m_thread = std::thread([this] { Run(); });
    return true;
}

void V4l2Device::Stop()
{
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (write(m_stopFd, &one, sizeof one) < 0) {
            // An eventfd counter that cannot overflow here; nothing else fails.
        }
        m_thread.join();
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }
    ReleaseBuffers();
    m_sink = nullptr;
    m_reader.Close();
}

void V4l2Device::ReleaseBuffers()
{
    for (const Buffer& buffer : m_buffers)
        if (buffer.start)
            munmap(buffer.start, buffer.length);
    if (!m_buffers.empty()) {
        v4l2_requestbuffers request{};
        request.count = 0;
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        Ioctl(m_fd, VIDIOC_REQBUFS, &request);
    }
    m_buffers.clear();
    if (m_stopFd >= 0)
        close(m_stopFd);
    m_stopFd = -1;
}

void V4l2Device::Run()
{
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
    for (;;) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents)
            return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))
            return;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (Ioctl(m_fd, VIDIOC_DQBUF, &buffer) < 0) {
            if (errno == EAGAIN)
                continue;
            return;
        }
        if (buffer.index < m_buffers.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR))
            Deliver(buffer);
        if (Ioctl(m_fd, VIDIOC_QBUF, &buffer) < 0)
            return;
    }
}

void V4l2Device::Deliver(const v4l2_buffer& buffer)
{
    const auto* data = static_cast<const uint8_t*>(m_buffers[buffer.index].start);
    const size_t used = std::min<size_t>(buffer.bytesused, m_buffers[buffer.index].length);
    if (!m_reader.Read(data, used, m_picture))
        return;
    const double time = static_cast<double>(buffer.timestamp.tv_sec) + buffer.timestamp.tv_usec / 1e6;
    m_sink(time, m_picture.data(), static_cast<int32_t>(m_picture.size()));
}

std::vector<DeviceControl> V4l2Device::Controls()
{
    std::vector<DeviceControl> controls;
    v4l2_queryctrl query{};
    query.id = V4L2_CTRL_FLAG_NEXT_CTRL;
    while (Ioctl(m_fd, VIDIOC_QUERYCTRL, &query) == 0) {
        const bool shown = !(query.flags & (V4L2_CTRL_FLAG_DISABLED | V4L2_CTRL_FLAG_READ_ONLY)) &&
                           (query.type == V4L2_CTRL_TYPE_INTEGER || query.type == V4L2_CTRL_TYPE_BOOLEAN ||
                            query.type == V4L2_CTRL_TYPE_MENU);
        DeviceControl control;
        if (shown && QueryControl(query.id, control))
            controls.push_back(control);
        query.id |= V4L2_CTRL_FLAG_NEXT_CTRL;
    }
    return controls;
}

bool V4l2Device::QueryControl(uint32_t id, DeviceControl& control)
{
    v4l2_queryctrl query{};
    query.id = id;
    if (Ioctl(m_fd, VIDIOC_QUERYCTRL, &query) < 0 || (query.flags & V4L2_CTRL_FLAG_DISABLED))
        return false;
    v4l2_control value{};
    value.id = id;
    if (Ioctl(m_fd, VIDIOC_G_CTRL, &value) < 0)
        return false;
    control.id = id;
    control.name.assign(reinterpret_cast<const char*>(query.name),
                        strnlen(reinterpret_cast<const char*>(query.name), sizeof query.name));
    control.minimum = query.minimum;
    control.maximum = query.maximum;
    control.step = query.step > 0 ? query.step : 1;
    control.defaultValue = query.default_value;
    control.value = value.value;
    return true;
}

bool V4l2Device::SetControl(uint32_t id, int32_t value)
{
    if (const uint32_t automatic = AutoControlOf(id)) {
        v4l2_control off{automatic, 0};
        Ioctl(m_fd, VIDIOC_S_CTRL, &off); // a device without it is manual already
    }
    v4l2_control control{id, value};
    return Ioctl(m_fd, VIDIOC_S_CTRL, &control) == 0;
}

bool V4l2Device::SetStandard(uint64_t standard)
{
    v4l2_std_id id = standard;
    return Ioctl(m_fd, VIDIOC_S_STD, &id) == 0;
}

bool V4l2Device::GetStandard(uint64_t& standard)
{
    v4l2_std_id id = 0;
    if (Ioctl(m_fd, VIDIOC_G_STD, &id) < 0)
        return false;
    standard = id;
    return true;
}

std::vector<uint32_t> V4l2Device::InputConnectors()
{
    // V4L2 tells a tuner from other inputs only; the others are told apart by
    // their names, and an input named for no known connector counts as composite.
    std::vector<uint32_t> connectors;
    v4l2_input input{};
    for (input.index = 0; Ioctl(m_fd, VIDIOC_ENUMINPUT, &input) == 0; ++input.index) {
        const std::string name(reinterpret_cast<const char*>(input.name),
                               strnlen(reinterpret_cast<const char*>(input.name), sizeof input.name));
        uint32_t type = 2;
        if (input.type == V4L2_INPUT_TYPE_TUNER)
            type = 1;
        else if (Contains(name, "s-video") || Contains(name, "svideo"))
            type = 3;
        else if (Contains(name, "component") || Contains(name, "ypbpr"))
            type = 5;
        else if (Contains(name, "rgb"))
            type = 4;
        else if (Contains(name, "usb"))
            type = 11;
        connectors.push_back(type);
    }
    return connectors;
}

bool V4l2Device::RouteInput(int index)
{
    int input = index;
    return Ioctl(m_fd, VIDIOC_S_INPUT, &input) == 0;
}
