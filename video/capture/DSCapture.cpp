#include "DSCapture.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "CaptureDeviceList.h"
#include "DevicePages.h"
#include "Logger.h"

namespace {

// Device control behind each colour control value.
constexpr uint32_t kColorControls[] = {
    0, V4L2_CID_BRIGHTNESS, V4L2_CID_HUE, V4L2_CID_CONTRAST, V4L2_CID_SATURATION, V4L2_CID_GAMMA};

// The analogue standards by their bit in the standard groups, lowest first,
// and the V4L2 standard of each.
struct StandardRow
{
    uint32_t bit;
    uint64_t v4l2;
};
constexpr StandardRow kStandards[] = {
    {0x1, V4L2_STD_NTSC_M},       {0x2, V4L2_STD_NTSC_M_JP},    {0x4, V4L2_STD_NTSC_443},
    {0x10, V4L2_STD_PAL_B},       {0x20, V4L2_STD_PAL_D},       {0x40, V4L2_STD_PAL_G},
    {0x80, V4L2_STD_PAL_H},       {0x100, V4L2_STD_PAL_I},      {0x200, V4L2_STD_PAL_M},
    {0x400, V4L2_STD_PAL_N},      {0x800, V4L2_STD_PAL_60},     {0x1000, V4L2_STD_SECAM_B},
    {0x2000, V4L2_STD_SECAM_D},   {0x4000, V4L2_STD_SECAM_G},   {0x8000, V4L2_STD_SECAM_H},
    {0x10000, V4L2_STD_SECAM_K},  {0x20000, V4L2_STD_SECAM_K1}, {0x40000, V4L2_STD_SECAM_L},
    {0x80000, V4L2_STD_SECAM_LC},
};
constexpr uint32_t kNtscBits = 0xF, kPalBits = 0xFF0, kSecamBits = 0xFF000;

const char* ConnectorName(uint32_t type)
{
    static const char* const kVideo[] = {
        "Video Tuner",         "Video Composite",       "Video SVideo", "Video RGB", "Video YRYBY",
        "Video SerialDigital", "Video ParallelDigital", "Video SCSI",   "Video AUX", "Video 1394",
        "Video USB",           "Video Decoder",         "Video Encoder"};
    static const char* const kAudio[] = {
        "Audio Tuner", "Audio Line", "Audio Mic",  "Audio AESDigital", "Audio SPDIFDigital",
        "Audio SCSI",  "Audio AUX",  "Audio 1394", "Audio USB",        "Audio Decoder"};
    if (type >= 1 && type <= 13)
        return kVideo[type - 1];
    if (type >= 4096 && type <= 4105)
        return kAudio[type - 4096];
    return "Unknown";
}

} // namespace

CDSCapture::CDSCapture(Logger* log) : m_log(log)
{}

CDSCapture::~CDSCapture()
{
    if (m_device)
        CDSCapture::StopCapture();
}

void CDSCapture::Log(const char* format, ...)
{
    if (!m_log || m_log->GetLevel() < 1)
        return;
    va_list args;
    va_start(args, format);
    m_log->VPrint(format, args);
    va_end(args);
}

int CDSCapture::StartCapture(const CaptureSettings& settings)
{
    m_settings = settings;
    // A capture still open is let go first: one camera feeds one object.
    StopView();
    m_device.reset();
    m_inputCount = 0;
    if (!BuildPreviewGraph()) {
        Log("<CDSCapture::StartCapture>,BuildPreviewGraph failed!\n");
        return 0;
    }
    if (!StartView()) {
        Log("<CDSCapture::StartCapture>,StartView failed!\n");
        return 0;
    }
    Log("<CDSCapture::StartCapture>,Start capture successed!\n");
    return 1;
}

int CDSCapture::BuildPreviewGraph()
{
    if (m_settings.device >= 0)
        m_device = OpenCaptureDevice(static_cast<size_t>(m_settings.device));
    if (!m_device) {
        Log("<CDSCapture::Init>,Not found video capture device!\n");
        return 0;
    }
    GetVideoInput();
    return ConnectDevice();
}

int CDSCapture::ConnectDevice()
{
    if (m_settings.format < 0 || !m_device->SelectFormat(static_cast<size_t>(m_settings.format)))
        Log("<CDSCapture::SetValidFormat>,Second setting format failed!\n");
    if (!m_device->PictureFormat(m_captureFormat)) {
        Log("<CDSCapture::BuildPreviewGraph>,Could not read the connected media type\n");
        return 0;
    }
    Log("<CDSCapture::BuildPreviewGraph>,Capture format:Width = %d,Height = %d,Bitcount = %d,Compression = "
        "%u\n",
        m_captureFormat.biWidth, m_captureFormat.biHeight, m_captureFormat.biBitCount,
        m_captureFormat.biCompression);
    return 1;
}

void CDSCapture::GetVideoInput()
{
    m_inputCount = 0;
    m_routedInput = -1;
    m_connectors = m_device->InputConnectors();
    // One input is no choice: only a card with two or more has a crossbar.
    if (m_connectors.size() < 2) {
        m_connectors.clear();
        return;
    }
    m_inputCount = static_cast<int>(m_connectors.size());
    int input = 0;
    for (int i = 0; i < m_inputCount; ++i)
        if (m_connectors[static_cast<size_t>(i)] == 2) {
            input = i;
            break;
        }
    if (m_settings.input >= 0 && m_settings.input < m_inputCount)
        input = m_settings.input;
    if (m_device->RouteInput(input))
        m_routedInput = input;
}

int CDSCapture::StartView()
{
    if (!m_device)
        return 0;
    if (!m_device->Start([this](double time, uint8_t* picture, int32_t length) {
            OnCaptureData(time, picture, length);
        })) {
        Log("<CDSCapture::StartView>,Cannot start graph!\n");
        return 0;
    }
    m_viewing = true;
    return 1;
}

void CDSCapture::StopView()
{
    if (m_device && m_viewing)
        m_device->Stop();
    m_viewing = false;
}

void CDSCapture::StopCapture()
{
    Log("<CDSCapture::StopCapture>,Stopping capture!\n");
    if (m_device) {
        StopView();
        m_device.reset();
        m_inputCount = 0;
        m_connectors.clear();
        m_routedInput = -1;
    }
    Log("<CDSCapture::StopCapture>,Stoped Capture!\n");
}

void CDSCapture::OnCaptureData(double, uint8_t*, int32_t)
{}

int CDSCapture::StepCapture()
{
    return m_device && m_viewing && m_device->Step() ? 1 : 0;
}

unsigned CDSCapture::GetDevicesCount()
{
    return static_cast<unsigned>(ListCaptureDevices().size());
}

unsigned CDSCapture::GetDevicesName(unsigned index, char* buffer, unsigned size)
{
    const std::vector<CaptureDeviceEntry> devices = ListCaptureDevices();
    if (!buffer || index >= devices.size() || devices[index].name.size() >= size)
        return 0;
    const std::string& name = devices[index].name;
    std::memcpy(buffer, name.c_str(), name.size() + 1);
    return static_cast<unsigned>(name.size());
}

unsigned CDSCapture::GetDevicesVideoFormatCount()
{
    return m_device ? static_cast<unsigned>(m_device->Formats().size()) : 0;
}

unsigned CDSCapture::GetDevicesVideoFormatInfo(unsigned index, char* buffer, unsigned size)
{
    if (!m_device || index >= m_device->Formats().size())
        return 0;
    const std::string text = CaptureFormatText(m_device->Formats()[index]);
    if (buffer && text.size() < size)
        std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

bool CDSCapture::ShowPages(VideoWindowId owner, DevicePages& pages, const char* method)
{
    VideoWindowHost* host = GetVideoWindowHost();
    if (host && host->ShowDevicePages(owner, pages))
        return true;
    Log("<CDSCapture::%s>,No window host shows the device pages!\n", method);
    return false;
}

void CDSCapture::ShowPropertyPage(VideoWindowId owner)
{
    if (!m_device)
        return;
    DevicePages pages;
    pages.title = m_device->Name();
    pages.controls = m_device->Controls();
    pages.setControl = [this](uint32_t id, int32_t value) { return m_device->SetControl(id, value); };
    ShowPages(owner, pages, "ShowPropertyPage");
}

int CDSCapture::ShowConfigPage(VideoWindowId owner)
{
    if (!m_device) {
        Log("<CDSCapture::ShowConfigPage>,m_pCap or m_pCGB2 is NULL\n");
        return 0;
    }
    StopView();
    DevicePages pages;
    pages.title = m_device->Name();
    for (const CaptureFormat& format : m_device->Formats())
        pages.formats.push_back(CaptureFormatText(format));
    pages.format = m_device->CurrentFormat();
    // The format chosen on the page is the one the capture restarts with.
    if (ShowPages(owner, pages, "ShowConfigPage") && pages.format >= 0 &&
        pages.format < static_cast<int>(pages.formats.size()))
        m_settings.format = pages.format;
    if (!ConnectDevice())
        return 0;
    return StartView();
}

void CDSCapture::ShowCrossBar(VideoWindowId owner)
{
    if (!m_device)
        return;
    if (m_inputCount == 0) {
        Log("<CDSCapture::ShowCrossBar>,Find IAMCrossbar interface failed!\n");
        return;
    }
    DevicePages pages;
    pages.title = m_device->Name();
    for (uint32_t connector : m_connectors)
        pages.inputs.push_back(ConnectorName(connector));
    pages.input = m_routedInput;
    pages.setInput = [this](int index) {
        return index >= 0 && SetInputIndex(static_cast<unsigned>(index)) == 1;
    };
    ShowPages(owner, pages, "ShowCrossBar");
}

unsigned CDSCapture::GetInputCount() const
{
    return static_cast<unsigned>(m_inputCount);
}

unsigned CDSCapture::GetInputName(unsigned index, char* buffer, unsigned size)
{
    if (!m_device)
        return 0;
    if (index >= static_cast<unsigned>(m_inputCount) || !buffer || size == 0) {
        Log("<CDSCapture::GetInputName>,Cannot get video input name!unInput = %d\n", static_cast<int>(index));
        return 0;
    }
    const char* name = ConnectorName(m_connectors[index]);
    const size_t length = std::min<size_t>(std::strlen(name), size - 1);
    std::memcpy(buffer, name, length);
    buffer[length] = '\0';
    return static_cast<unsigned>(length);
}

int CDSCapture::SetInputIndex(unsigned index)
{
    if (!m_device || index >= static_cast<unsigned>(m_inputCount) ||
        !m_device->RouteInput(static_cast<int>(index)))
        return 0;
    m_routedInput = static_cast<int>(index);
    return 1;
}

int CDSCapture::SetInputType(long number)
{
    if (number < 1 || number > m_inputCount)
        return 0;
    return SetInputIndex(static_cast<unsigned>(number - 1));
}

int CDSCapture::SetVideoColor(int control, long value)
{
    if (value < 0 || value > 50 || !m_device)
        return 0;
    if (control == VIDEO_COLOR_RESET) {
        int found = 0, failed = 0;
        for (int c :
             {VIDEO_COLOR_BRIGHTNESS, VIDEO_COLOR_HUE, VIDEO_COLOR_CONTRAST, VIDEO_COLOR_SATURATION}) {
            DeviceControl range;
            if (!m_device->QueryControl(kColorControls[c], range))
                continue;
            ++found;
            if (!m_device->SetControl(kColorControls[c], range.defaultValue))
                ++failed;
        }
        return found > 0 && failed == 0 ? 1 : 0;
    }
    if (control < VIDEO_COLOR_BRIGHTNESS || control > VIDEO_COLOR_GAMMA)
        return 0;
    DeviceControl range;
    if (!m_device->QueryControl(kColorControls[control], range))
        return 0;
    const int64_t target = range.minimum + (int64_t{range.maximum} - range.minimum) * value / 50;
    return m_device->SetControl(kColorControls[control], static_cast<int32_t>(target)) ? 1 : 0;
}

int CDSCapture::GetVideoColor(int control, long& value)
{
    if (!m_device || control < VIDEO_COLOR_BRIGHTNESS || control > VIDEO_COLOR_GAMMA)
        return 0;
    DeviceControl range;
    if (!m_device->QueryControl(kColorControls[control], range))
        return 0;
    const int64_t span = int64_t{range.maximum} - range.minimum;
    value = span == 0 ? 0 : static_cast<long>((int64_t{range.value} - range.minimum) * 50 / span);
    return 1;
}

int CDSCapture::SetVideoStandand(int group)
{
    if (!m_device)
        return 0;
    const uint32_t bits = group == VIDEO_STANDAND_PAL     ? kPalBits
                          : group == VIDEO_STANDAND_NTSC  ? kNtscBits
                          : group == VIDEO_STANDAND_SECAM ? kSecamBits
                                                          : 0;
    for (const StandardRow& row : kStandards)
        if ((row.bit & bits) && m_device->SetStandard(row.v4l2))
            return 1;
    return 0;
}

int CDSCapture::GetVideoStandand(int& group)
{
    group = VIDEO_STANDAND_NONE;
    uint64_t standard = 0;
    if (!m_device || !m_device->GetStandard(standard))
        return 0;
    uint32_t bits = 0;
    for (const StandardRow& row : kStandards)
        if (row.v4l2 & standard)
            bits |= row.bit;
    if (bits & kNtscBits)
        group = VIDEO_STANDAND_NTSC;
    else if (bits & kPalBits)
        group = VIDEO_STANDAND_PAL;
    else if (bits & kSecamBits)
        group = VIDEO_STANDAND_SECAM;
    else
        return 0;
    return 1;
}
