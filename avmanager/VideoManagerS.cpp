#include "VideoManagerS.h"

#include <algorithm>
#include <arpa/inet.h>
#include <limits>
#include <span>

#include "AvLog.h"
#include "MediaPackets.h"

namespace {
constexpr uint64_t kProposed = uint64_t{1} << 63;
constexpr uint32_t kMaxRate = static_cast<uint32_t>(std::numeric_limits<int32_t>::max());

// The rates are kept in bits per second below 2^31, so that they fit the
// record's signed fields.
uint32_t RateOfKbps(int kbps)
{
    const int64_t rate = int64_t{kbps} * 1000;
    return static_cast<uint32_t>(std::clamp<int64_t>(rate, 0, kMaxRate));
}
} // namespace

size_t CVideoManagerS::BitRateRowOf(uint32_t rate)
{
    for (size_t row = 0; row < kBitRateTable.size(); ++row)
        if (kBitRateTable[row].threshold <= rate)
            return row;
    return kBitRateTable.size() - 1;
}

CVideoManagerS::Derived CVideoManagerS::Derive(uint32_t rate, int32_t sizeClass)
{
    // The size factor is the class clamped to 400..500 times 0.002, kept as a
    // fraction of 500 so that 85 x 0.8 is 68 and not 67.99...
    const int64_t factor = std::clamp(sizeClass, 400, 500);
    const BitRateRow& row = kBitRateTable[BitRateRowOf(rate)];
    Derived d;
    const int64_t bitRate = int64_t{rate} * factor / 500;
    d.bitRate = bitRate <= kMinBitRate ? static_cast<int32_t>(kMinBitRate) : static_cast<int32_t>(bitRate);
    d.frameRate = row.frameRate;
    d.quality = static_cast<int32_t>(row.quality * factor / 500);
    return d;
}

CVideoManagerS::CVideoManagerS(Logger* log, const Clock& clock)
    : ThreadBase("CVideoManagerS"), m_log(log), m_clock(clock)
{
    for (size_t i = 0; i < m_sizeClasses.size(); ++i)
        m_sizeClasses[i] = {kSizeBounds[i], 0};
}

CVideoManagerS::~CVideoManagerS()
{
    StopSend();
    StopCapture();
}

VIDEO_CAPENC_PARAM CVideoManagerS::GetParam() const
{
    ScopedLock lock(&m_lock);
    return m_param;
}

std::array<CVideoManagerS::SizeClass, 5> CVideoManagerS::GetSizeClasses() const
{
    ScopedLock lock(&m_lock);
    return m_sizeClasses;
}

int32_t CVideoManagerS::SizeClassLocked() const
{
    int32_t largest = 0;
    for (const SizeClass& c : m_sizeClasses)
        if (c.count > 0)
            largest = std::max(largest, c.bound);
    return largest;
}

void CVideoManagerS::DeriveAllLocked(uint32_t rate)
{
    const Derived d = Derive(rate, SizeClassLocked());
    m_param.nBitRate = d.bitRate;
    m_param.nFrameRate = m_param.nKeyFrameInterval = d.frameRate;
    m_param.nQualityLevel = d.quality;
}

int CVideoManagerS::SetParamLocked()
{
    return m_capture ? VIDEO_CapDS_SetParam(m_capture, m_param) : 0;
}

void CVideoManagerS::UpdateDataCallback()
{
    ScopedLock lock(&m_lock);
    if (m_capture)
        VIDEO_CapDS_EnableDataCallback(m_capture, (m_sending.load() || m_recording.load()) ? 1 : 0);
}

int CVideoManagerS::StartCapture(int device, int format, int encoder, int encodeMode, int bitRateKbps,
                                 int width, int height)
{
    const uint32_t rate = RateOfKbps(bitRateKbps);
    {
        ScopedLock lock(&m_lock);
        m_param.unDevice = device;
        m_param.unFormat = format;
        m_param.nWidth = width;
        m_param.nHeight = height;
        m_param.unInput = 0;
        m_param.unEncoder = encoder;
        m_param.EncodeMode = encodeMode;
        m_encodeMode.store(encodeMode);
        m_wantedRate.store(rate);
        m_controlledRate.store(rate);
        m_proposedRate.store(0);
        DeriveAllLocked(rate);
        if (m_capture) {
            if (!VIDEO_CapDS_SetParam(m_capture, m_param))
                return 0;
        } else {
            m_capture = VIDEO_CapDS_Create(m_param, this, &CVideoManagerS::OnVideoData);
            if (!m_capture)
                return 0;
            VIDEO_CapDS_EnableOverlayRender(m_capture, m_overlay);
        }
    }
    if (m_previewActive.load()) {
        void* user;
        HWND window;
        uint32_t message;
        {
            ScopedLock lock(&m_lock);
            user = m_previewUser;
            window = m_previewWindow;
            message = m_previewMessage;
        }
        StopPreview();
        StopPreviewWindow();
        StartPreview(user, window, message);
        ScopedLock lock(&m_lock);
        VIDEO_CapDS_EnableRender(m_capture, m_previewId, m_render);
        if (m_previewRectSet)
            VIDEO_CapDS_SetRenderPos(m_capture, m_previewId, m_previewRect);
        ShowTextLocked();
    }
    UpdateDataCallback();
    return 1;
}

void CVideoManagerS::StopCapture()
{
    {
        ScopedLock lock(&m_lock);
        VIDEO_CapDS_Destroy(m_capture);
        // The second window's renderer went with the object.
        m_secondId = 0;
    }
    StopPreview();
}

void CVideoManagerS::SetBitRate(int kbps)
{
    const uint32_t rate = RateOfKbps(kbps);
    ScopedLock lock(&m_lock);
    m_wantedRate.store(rate);
    m_controlledRate.store(rate);
    m_proposedRate.store(0);
    DeriveAllLocked(rate);
    SetParamLocked();
}

int CVideoManagerS::SetFrameRate(int fps)
{
    ScopedLock lock(&m_lock);
    m_param.nFrameRate = m_param.nKeyFrameInterval = (fps >= 1 && fps <= 30) ? fps : 15;
    SetParamLocked();
    return 1;
}

void CVideoManagerS::SetVideoWidth(int oldWidth, int newWidth)
{
    if (oldWidth < 1 && newWidth < 1)
        return;
    ScopedLock lock(&m_lock);
    const int32_t before = SizeClassLocked();
    for (SizeClass& c : m_sizeClasses) {
        if (c.bound >= oldWidth && c.count > 0) {
            --c.count;
            break;
        }
    }
    for (SizeClass& c : m_sizeClasses) {
        if (c.bound >= newWidth) {
            ++c.count;
            break;
        }
    }
    if (SizeClassLocked() == before)
        return;
    const Derived d = Derive(m_controlledRate.load(), SizeClassLocked());
    m_param.nBitRate = d.bitRate;
    m_param.nQualityLevel = d.quality;
    SetParamLocked();
}

int CVideoManagerS::SetVideoSourceIndex(int index)
{
    ScopedLock lock(&m_lock);
    const int result = VIDEO_CapDS_SetInputIndex(m_capture, static_cast<unsigned>(index));
    m_param.unInput = index;
    return result;
}

int CVideoManagerS::GetDevicesVideoFormat(std::vector<std::string>& list)
{
    list.clear();
    ScopedLock lock(&m_lock);
    if (!m_capture)
        return 0;
    const unsigned count = VIDEO_CapDS_GetDevicesVideoFormatCount(m_capture);
    for (unsigned i = 0; i < count; ++i) {
        char name[kNameBuffer] = {};
        if (VIDEO_CapDS_GetDevicesVideoFormatInfo(m_capture, i, name, sizeof name))
            list.emplace_back(name);
    }
    return static_cast<int>(list.size());
}

int CVideoManagerS::GetVideoSource(std::vector<std::string>& list)
{
    list.clear();
    ScopedLock lock(&m_lock);
    if (!m_capture)
        return 0;
    const unsigned count = VIDEO_CapDS_GetInputCount(m_capture);
    for (unsigned i = 0; i < count; ++i) {
        char name[kNameBuffer] = {};
        if (VIDEO_CapDS_GetInputName(m_capture, i, name, sizeof name))
            list.emplace_back(name);
    }
    return static_cast<int>(list.size());
}

void CVideoManagerS::ShowPropertyPage(HWND parent)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_ShowPropertyPage(m_capture, parent);
}

void CVideoManagerS::ShowCrossBarPage(HWND parent)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_ShowCrossbar(m_capture, parent);
}

void CVideoManagerS::ShowConfigPage(HWND parent)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_ShowConfigPage(m_capture, parent);
}

long CVideoManagerS::GetVideoColor(VIDEO_COLOR_PARAM which)
{
    long value = 0;
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_GetVideoColor(m_capture, which, value);
    return value;
}

int CVideoManagerS::SetVideoColor(VIDEO_COLOR_PARAM which, long value)
{
    ScopedLock lock(&m_lock);
    return VIDEO_CapDS_SetVideoColor(m_capture, which, value);
}

VIDEO_STANDAND_PARAM CVideoManagerS::GetVideoStandand()
{
    VIDEO_STANDAND_PARAM standard = VIDEO_STANDAND_NONE;
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_GetVideoStandand(m_capture, standard);
    return standard;
}

int CVideoManagerS::SetVideoStandand(VIDEO_STANDAND_PARAM standard)
{
    ScopedLock lock(&m_lock);
    return VIDEO_CapDS_SetVideoStandand(m_capture, standard);
}

int CVideoManagerS::SetVideoInputType(long type)
{
    ScopedLock lock(&m_lock);
    return VIDEO_CapDS_SetInputType(m_capture, type);
}

int CVideoManagerS::SavePicture(const char* path)
{
    ScopedLock lock(&m_lock);
    return VIDEO_CapDS_SavePicture(m_capture, m_previewId, path);
}

int CVideoManagerS::StartPreview(void* user, HWND window, uint32_t message)
{
    StopPreview();
    uint32_t id;
    {
        ScopedLock lock(&m_lock);
        id = VIDEO_CapDS_AddRender(m_capture, window);
        m_previewId = id;
        m_previewUser = user;
        m_previewWindow = window;
        m_previewMessage = message;
    }
    VideoWindowHost* host = m_windows.load();
    if (host && host->Exists(window))
        host->Notify(window, message, reinterpret_cast<uintptr_t>(user), 0);
    m_previewActive.store(id > 0 ? 1 : 0);
    return id > 0 ? 1 : 0;
}

void CVideoManagerS::StopPreview()
{
    {
        ScopedLock lock(&m_lock);
        VIDEO_CapDS_RemoveRender(m_capture, m_previewId);
        m_previewId = 0;
    }
    m_previewActive.store(0);
}

void CVideoManagerS::SetRender(int on)
{
    ScopedLock lock(&m_lock);
    m_render = on;
    VIDEO_CapDS_EnableRender(m_capture, m_previewId, on);
}

void CVideoManagerS::SetPreviewPos(const RECT& rect)
{
    ScopedLock lock(&m_lock);
    m_previewRect = rect;
    m_previewRectSet = true;
    VIDEO_CapDS_SetRenderPos(m_capture, m_previewId, rect);
}

void CVideoManagerS::ShowTextLocked()
{
    VIDEO_CapDS_SetRenderText(m_capture, m_previewId, m_textShown ? m_text.c_str() : nullptr);
}

void CVideoManagerS::DrawText(const char* text, int on)
{
    ScopedLock lock(&m_lock);
    m_textShown = on;
    if (text)
        m_text = text;
    ShowTextLocked();
}

void CVideoManagerS::DrawText(const char* text, POINT at, int on)
{
    ScopedLock lock(&m_lock);
    m_textShown = on;
    if (text)
        m_text = text;
    VIDEO_CapDS_SetRenderText(m_capture, m_previewId, on ? m_text.c_str() : nullptr, at);
}

void CVideoManagerS::DrawImage(const char* file, IMG_DISPLAYMODE mode, int on)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_SetImage(m_capture, m_previewId, file, on ? mode : IMG_NONE);
}

void CVideoManagerS::DrawImage(const char* file, POINT at, int on)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_SetImage(m_capture, m_previewId, on ? file : nullptr, at);
}

int CVideoManagerS::AddPreviewWindow(void* user, HWND window, uint32_t message)
{
    uint32_t id;
    {
        ScopedLock lock(&m_lock);
        VIDEO_CapDS_RemoveRender(m_capture, m_secondId);
        id = m_secondId = VIDEO_CapDS_AddRender(m_capture, window);
    }
    VideoWindowHost* host = m_windows.load();
    if (id > 0 && host && host->Exists(window))
        host->Notify(window, message, reinterpret_cast<uintptr_t>(user), 0);
    return id > 0 ? 1 : 0;
}

void CVideoManagerS::StopPreviewWindow()
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_RemoveRender(m_capture, m_secondId);
    m_secondId = 0;
}

void CVideoManagerS::SetRenderWindow(int on)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_EnableRender(m_capture, m_secondId, on);
}

void CVideoManagerS::SetPreviewPosWindow(const RECT& rect)
{
    ScopedLock lock(&m_lock);
    VIDEO_CapDS_SetRenderPos(m_capture, m_secondId, rect);
}

void CVideoManagerS::EnableOverlay(int on)
{
    ScopedLock lock(&m_lock);
    m_overlay = on;
    VIDEO_CapDS_EnableOverlayRender(m_capture, on);
}

void CVideoManagerS::SetRecord(int on, void* context, VideoRecordCallback callback)
{
    {
        // Waits for a record callback in progress: after SetRecord(0) the
        // recorder may free what the context points to.
        std::lock_guard guard(m_recordLock);
        m_record = on;
        m_recordContext = context;
        m_recordCallback = callback;
    }
    m_recording.store(on ? 1 : 0);
    UpdateDataCallback();
}

int CVideoManagerS::StartSend(uint32_t confId, uint32_t userId, const char* serverAddress, uint16_t port)
{
    // A new server replaces the old one: one send thread, one stream.
    StopSend();
    m_confId.store(confId);
    m_userId.store(userId);
    if (m_rtp.Open(kBasePort, 0) != kRtpOk) {
        AvLog(m_log, "CVideoManagerS::StartSend no port for the video stream\r\n");
        return 0;
    }
    in_addr address{};
    m_rtp.ClearDestinations();
    if (!serverAddress || ::inet_pton(AF_INET, serverAddress, &address) != 1 ||
        m_rtp.AddDestination(ntohl(address.s_addr), port) != kRtpOk) {
        m_rtp.Close();
        return 0;
    }
    // Frames queued while nothing was sent are stale for this server.
    m_queue.Reset();
    m_queue.ResetStop();
    if (!Start()) {
        m_rtp.Close();
        return 0;
    }
    m_threadRunning = true;
    m_sending.store(1);
    UpdateDataCallback();
    return 1;
}

void CVideoManagerS::StopSend()
{
    m_queue.SetStop();
    if (m_threadRunning) {
        Wait();
        m_threadRunning = false;
    }
    m_rtp.Close();
    m_sending.store(0);
    UpdateDataCallback();
}

uint32_t CVideoManagerS::ThreadProcEx()
{
    for (;;) {
        DataBuffer* buffer = m_queue.GetFull(kInfinite);
        if (!buffer)
            return kSendThreadResult;
        ApplyProposedRate();
        const uint32_t length = buffer->GetLength();
        if (length >= 1 && length <= 65536)
            m_rtp.SendToAll({buffer->GetData(), length});
        m_queue.PutFree(buffer);
    }
}

int32_t CVideoManagerS::OnVideoData(void* user, unsigned char* frame, unsigned long length, unsigned char key)
{
    static_cast<CVideoManagerS*>(user)->OnFrame(frame, length, key != 0);
    return static_cast<int32_t>(length);
}

void CVideoManagerS::OnFrame(uint8_t* frame, unsigned long length, bool key)
{
    if (length > VideoPacketHeader::kMaxFrame) {
        AvLog(m_log,
              "CVideoManagerS::OnVideoData frame of %lu bytes does not fit a video message, dropped\r\n",
              length);
        return;
    }
    // Header and checksum go into the margins the video library leaves on
    // either side of the frame, so the frame itself is never copied to send.
    VideoPacketHeader header;
    header.type = kMediaFromSource;
    header.media = kMediaVideo;
    header.confId = m_confId.load();
    header.userId = header.userId2 = m_userId.load();
    const std::span<uint8_t> message(frame - VideoPacketHeader::kSize,
                                     length + VideoPacketHeader::kSize + VideoPacketHeader::kChecksumSize);
    SealVideoMessage(message, header);

    if (m_encodeMode.load() == 0)
        RunRateControl(static_cast<uint32_t>(length + VideoPacketHeader::kChecksumSize));
    // A key frame makes the frames before it useless to a receiver.
    if (key)
        m_queue.Reset();
    {
        std::lock_guard guard(m_recordLock);
        if (m_previewActive.load() && m_record && m_recordCallback)
            m_recordCallback(m_recordContext, frame, length);
    }
    DataBuffer* buffer = m_queue.GetFree(0);
    if (!buffer)
        return;
    if (!buffer->Assign(message.data(), static_cast<uint32_t>(message.size()))) {
        m_queue.PutFree(buffer);
        return;
    }
    m_queue.PutFull(buffer);
}

void CVideoManagerS::StartWindow(uint32_t now)
{
    m_windowOpen = true;
    m_windowStart = now;
    m_windowBytes = 0;
}

void CVideoManagerS::RunRateControl(uint32_t bytes)
{
    const uint32_t now = m_clock.TickMs();
    if (!m_windowOpen)
        StartWindow(now);
    m_windowBytes += bytes;
    const int32_t elapsed = TickDiff(now, m_windowStart);
    if (elapsed < static_cast<int32_t>(kWindowMs))
        return;
    // In 64 bits: 537 KB in a window times 8000 no longer fits 32.
    const uint64_t rate = m_windowBytes * 8000 / static_cast<uint64_t>(elapsed);
    const uint32_t wanted = m_wantedRate.load();
    const uint32_t controlled = m_controlledRate.load();
    if (rate <= wanted) {
        ++m_windowsBelow;
        m_windowsAbove = 0;
    } else {
        ++m_windowsAbove;
        m_windowsBelow = 0;
        if (m_windowsAbove < kLowerAfterWindows) {
            StartWindow(now);
            return;
        }
        ProposeRate(controlled, static_cast<uint32_t>(uint64_t{controlled} * 9 / 10));
        m_windowsAbove = 0;
    }
    if (m_windowsBelow >= kRaiseAfterWindows) {
        // Up to the wanted rate and no further: a still scene stays below it for ever.
        const uint64_t raised = uint64_t{controlled} * 11 / 10;
        ProposeRate(controlled, static_cast<uint32_t>(std::min<uint64_t>(raised, wanted)));
        m_windowsBelow = 0;
    }
    StartWindow(now);
}

void CVideoManagerS::ProposeRate(uint32_t from, uint32_t to)
{
    if (to == from)
        return;
    m_proposedRate.store(kProposed | (uint64_t{from} << 32) | to);
}

void CVideoManagerS::ApplyProposedRate()
{
    const uint64_t proposed = m_proposedRate.exchange(0);
    if (!(proposed & kProposed))
        return;
    const uint32_t from = static_cast<uint32_t>((proposed & ~kProposed) >> 32);
    const uint32_t to = static_cast<uint32_t>(proposed);
    ScopedLock lock(&m_lock);
    // The owner set a rate of its own after the frame asked for this change.
    if (m_controlledRate.load() != from)
        return;
    m_controlledRate.store(to);
    DeriveAllLocked(to);
    SetParamLocked();
}
