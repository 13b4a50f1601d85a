#include "VideoRenderDec.h"

#include <cstring>
#include <exception>
#include <new>
#include <span>

#include "ColorConverter.h"
#include "Logger.h"
#include "ModulePath.h"
#include "ProfileFile.h"
#include "SaveBitmapFile.h"

namespace {
// A rectangle of no width or height is drawn as one pixel wide or high.
VideoRect AtLeastOnePixel(VideoRect rect)
{
    if (rect.right == rect.left)
        rect.right = rect.left + 1;
    if (rect.bottom == rect.top)
        rect.bottom = rect.top + 1;
    return rect;
}
} // namespace

CVideoRenderDec::CVideoRenderDec(Logger* log, const Clock& clock, const std::string& settingsFile,
                                 const char* fontFile)
    : BufferQueue(kQueueBuffers, kQueueBufferBytes), ThreadBase(nullptr), m_log(log), m_clock(clock),
      m_filterChain(std::make_unique<ImgFilterChain>()), m_caption(std::make_unique<TextOverlay>(fontFile)),
      m_pictureOverlay(std::make_unique<ImageOverlay>(log)), m_overlays(log, fontFile)
{
    m_testDropInterval = ProfileFile(settingsFile).GetInt("param", "num", 0);
    // A forgotten test setting makes a render look broken (1 drops every
    // frame), so say so once.
    if (m_testDropInterval != 0 && m_log)
        m_log->Print(
            1, "<CVideoRenderDec::CVideoRenderDec>,%s [param] num=%u: every %u. received frame is dropped\n",
            settingsFile.c_str(), m_testDropInterval, m_testDropInterval);
}

CVideoRenderDec::~CVideoRenderDec()
{
    // A thread still running here would run on in a freed object.
    Stop();
}

std::string CVideoRenderDec::DefaultSettingsFile()
{
    return ProgramFolder() + "set.ini";
}

int CVideoRenderDec::Start(VideoWindowId window)
{
    VideoWindowHost* host = GetVideoWindowHost();
    if (!host || !host->Exists(window))
        return 0;
    ResetStop();
    VideoRect client{0, 0, 1, 1};
    host->ClientRect(window, client);
    {
        std::lock_guard render(m_renderLock);
        m_window = window;
        m_destination = AtLeastOnePixel(client);
    }
    {
        std::lock_guard stats(m_statsLock);
        m_statsStart = m_clock.TickMs();
    }
    return ThreadBase::Start();
}

void CVideoRenderDec::Stop()
{
    SetStop();
    Wait();
    {
        std::lock_guard render(m_renderLock);
        m_drawer.ReleaseSurfaces();
        m_pictureDecoded = false;
    }
    std::lock_guard decoder(m_decoderLock);
    DestroyVideoDecoder(m_decoder);
}

void CVideoRenderDec::StatisticsStep(uint32_t length)
{
    intptr_t lParam = 0;
    {
        std::lock_guard stats(m_statsLock);
        const uint32_t now = m_clock.TickMs();
        if (m_statsStart == 0)
            m_statsStart = now;
        m_statsBytes += length;
        ++m_statsFrames;
        const int32_t period = TickDiff(now, m_statsStart);
        if (period < 1000)
            return;
        const auto kbps = static_cast<intptr_t>(m_statsBytes * 8 / period);
        lParam = (kbps << 16) + m_statsFrames;
        m_statsStart = now;
        m_statsBytes = 0.0;
        m_statsFrames = 0;
    }
    PostNotify(lParam);
}

void CVideoRenderDec::PostNotify(intptr_t lParam)
{
    VideoWindowId window;
    uint32_t message;
    uintptr_t wParam;
    {
        std::lock_guard stats(m_statsLock);
        window = m_notifyWindow;
        message = m_notifyMessage;
        wParam = m_notifyWParam;
    }
    VideoWindowHost* host = GetVideoWindowHost();
    if (host && window && host->Exists(window))
        host->Notify(window, message, wParam, lParam);
}

void CVideoRenderDec::Write(const uint8_t* frame, uint32_t length)
{
    if (!frame || length <= 3)
        return;
    StatisticsStep(length);
    // Larger than any encoder's frame block: not a frame of ours.
    if (length > kVideoFrameMaxLength)
        return;
    DataBuffer* buffer = GetFree(0);
    if (!buffer)
        return;
    if (!buffer->Assign(frame, length)) {
        PutFree(buffer);
        return;
    }
    PutFull(buffer);
}

uint32_t CVideoRenderDec::ThreadProcEx()
{
    for (;;) {
        DataBuffer* buffer = GetFull(kInfinite);
        if (!buffer)
            break;
        if (ProcessFrame(buffer->GetData(), buffer->GetLength()) == 0) {
            std::lock_guard render(m_renderLock);
            if (m_redraw && m_drawing && m_pictureDecoded) {
                m_drawer.Draw(m_picture.get());
                m_redraw = 0;
            }
        }
        PutFree(buffer);
    }
    return 0;
}

int CVideoRenderDec::ProcessFrame(uint8_t* frame, uint32_t length)
{
    // A frame needs its head and at least one payload byte.
    VIDEO_FRAME_HEAD head;
    if (length <= VIDEO_FRAME_HEAD::kSize || !VIDEO_FRAME_HEAD::Read({frame, length}, head))
        return 0;
    m_currentFlags = head.Flags;
    if (!head.IsValid())
        return 0;

    if (head.IsKey()) {
        m_lastKeyFSeq = head.KeyFSeq;
        m_lastFSeq = 0;
    } else {
        if (head.KeyFSeq != m_lastKeyFSeq || head.FSeq != static_cast<uint8_t>(m_lastFSeq + 1)) {
            if (m_log)
                m_log->Print(1, "Lost Frame LastKeyFSeq=%d, LastFSeq=%d,CurKeyFSeq=%d, CurFSeq=%d\n",
                             m_lastKeyFSeq, m_lastFSeq, head.KeyFSeq, head.FSeq);
        }
        m_lastFSeq = head.FSeq;
    }

    ++m_testCounter;
    if (m_testDropInterval != 0 && m_testCounter % m_testDropInterval == 0) {
        if (m_log)
            m_log->Print(1, "Test Lost Frame CurKeyFSeq=%d, CurFSeq=%d\n", head.KeyFSeq, head.FSeq);
        return 0;
    }

    if (head.Width == 0 || head.Height == 0 || int64_t{head.Width} * head.Height > kMaxPixels)
        return 0;

    const int codecId = head.CodecId();
    int recordOn;
    void* recordUser;
    VIDEO_RECORD_CALLBACK record;
    {
        std::lock_guard render(m_renderLock);
        std::lock_guard decoder(m_decoderLock);
        bool madeNew = false;
        const bool ready = PrepareStream(head, madeNew);
        if (madeNew)
            PostNotify(0);
        if (!ready)
            return 0;
        recordOn = m_recordOn;
        recordUser = m_recordUser;
        record = m_recordCallback;
    }

    if (recordOn && record)
        record(recordUser, frame, length);

    std::lock_guard render(m_renderLock);
    std::lock_guard decoder(m_decoderLock);
    if (!m_decoder || !m_picture)
        return 0;
    VIDEO_CODE_FRAME code;
    code.pIn = frame + VIDEO_FRAME_HEAD::kSize;
    code.unInLen = length - static_cast<uint32_t>(VIDEO_FRAME_HEAD::kSize);
    code.pOut = m_picture.get();
    code.unOutCapacity = m_pictureCapacity;
    code.bKeyFrame = head.IsKey() ? 1 : 0;
    if (DecodeVideoFrame(m_decoder, &code) != 1) {
        // A WMV9 decoder that failed once keeps failing; a new one recovers
        // at the next key frame.
        if (codecId == 0) {
            DestroyVideoDecoder(m_decoder);
            m_decoder = CreateVideoDecoder(0, &m_pictureFormat.header);
        }
        return 0;
    }
    m_pictureDecoded = true;
    if (m_drawing)
        RealDraw(codecId);
    return 1;
}

bool CVideoRenderDec::PrepareStream(const VIDEO_FRAME_HEAD& head, bool& madeNew)
{
    const bool sameSize = head.Width == m_streamWidth && head.Height == m_streamHeight;
    if (m_drawer.GetMethod() == DDSDraw::Method::None || !sameSize) {
        if (!head.IsKey())
            return false;
        m_pictureWidth = head.Width;
        m_pictureHeight = head.Height;
        PictureFormat wanted;
        wanted.header.biWidth = head.Width;
        wanted.header.biHeight = head.Height;
        m_drawer.ReleaseSurfaces();
        m_pictureDecoded = false;
        if (!m_drawer.Create(m_window, wanted))
            return false;
        m_drawer.SetDestRect(m_destination);
    }
    const int codecId = head.CodecId();
    const int streamCodec = (m_streamFlags >> 3) & 0x7;
    if (codecId != streamCodec || !m_decoder || !sameSize) {
        m_streamFlags = m_currentFlags;
        m_streamWidth = head.Width;
        m_streamHeight = head.Height;
        if (!MakeDecoderLocked(codecId))
            return false;
        madeNew = true;
    }
    return m_picture && m_decoder;
}

bool CVideoRenderDec::MakeDecoderLocked(int codecId)
{
    DestroyVideoDecoder(m_decoder);
    m_pictureDecoded = false;
    m_drawer.GetOutputFormat(m_pictureFormat);
    BITMAPINFOHEADER& format = m_pictureFormat.header;
    if (format.biSizeImage == 0)
        format.biSizeImage = static_cast<uint32_t>(ColorConverter::PictureBytes(format));
    m_decoder = CreateVideoDecoder(codecId, &format);
    if (!m_decoder)
        return false;
    const uint64_t need = uint64_t{format.biSizeImage} + 1024;
    if (!m_picture || m_pictureCapacity < need) {
        m_picture.reset();
        m_pictureCapacity = 0;
        m_picture.reset(new (std::nothrow) uint8_t[need]);
        if (!m_picture)
            return false;
        m_pictureCapacity = static_cast<uint32_t>(need);
    }
    m_filterChain->SetFormat(format, 0);
    m_caption->SetFormat(format);
    m_pictureOverlay->SetFormat(format);
    m_overlays.SetFormat(format);
    return true;
}

void CVideoRenderDec::RealDraw(int codecId)
{
    uint8_t* picture = m_picture.get();
    const size_t bytes = m_pictureFormat.header.biSizeImage;
    try {
        // The filters are tuned for MPEG-4's blocking and noise.
        if (m_postProc && codecId != 0)
            m_filterChain->Process(picture, bytes);
        if (m_captionOn)
            m_caption->Draw(picture, bytes);
        if (m_pictureOverlayOn)
            m_pictureOverlay->Draw(picture, bytes);
        m_overlays.DrawAll(picture, bytes);
        m_drawer.Draw(picture);
    } catch (const std::exception&) {
        if (m_log)
            m_log->Print(1, "CVideoRenderDec::RealDraw Draw Error......\n");
    }
}

void CVideoRenderDec::SetWindowPos(const VideoRect& rect)
{
    const VideoRect r = AtLeastOnePixel(rect);
    std::lock_guard render(m_renderLock);
    m_destination = r;
    m_filterChain->SetWidth(r.Width());
    m_drawer.SetDestRect(r);
}

void CVideoRenderDec::EnableRend(int on)
{
    std::lock_guard render(m_renderLock);
    m_drawing = on;
}

void CVideoRenderDec::EnablePostProc(int on)
{
    std::lock_guard render(m_renderLock);
    m_postProc = on;
}

void CVideoRenderDec::SetImgProcSetting(const ImgFilterSetting& setting)
{
    std::lock_guard render(m_renderLock);
    m_filterChain->SetSetting(setting);
}

void CVideoRenderDec::SetNotify(VideoWindowId window, uint32_t message, uintptr_t wParam)
{
    std::lock_guard stats(m_statsLock);
    m_notifyWindow = window;
    m_notifyMessage = message;
    m_notifyWParam = wParam;
}

void CVideoRenderDec::SetRecord(int on, void* user, VIDEO_RECORD_CALLBACK callback)
{
    std::lock_guard render(m_renderLock);
    m_recordOn = on;
    m_recordUser = user;
    m_recordCallback = callback;
}

void CVideoRenderDec::OnEraseBk()
{
    std::lock_guard render(m_renderLock);
    m_redraw = 1;
}

void CVideoRenderDec::DrawText(const char* text)
{
    std::lock_guard render(m_renderLock);
    m_captionOn = text != nullptr;
    m_caption->SetText(text);
}

void CVideoRenderDec::DrawTextAt(const char* text, int x, int y)
{
    m_overlays.AddText(text, x, y);
}

int CVideoRenderDec::SetImage(const char* file, int mode)
{
    std::lock_guard render(m_renderLock);
    m_pictureOverlayOn = mode != IMG_NONE;
    if (m_pictureOverlayOn) {
        m_pictureOverlayOn = OverlayList::FileExists(file);
        if (m_pictureOverlayOn)
            m_pictureOverlay->SetImage(file, mode);
    }
    return 1;
}

int CVideoRenderDec::SetImageAt(const char* file, int x, int y)
{
    m_overlays.AddImage(file, x, y);
    return 1;
}

int CVideoRenderDec::SavePicture(const char* path)
{
    std::lock_guard render(m_renderLock);
    if (m_drawing && m_pictureDecoded && path)
        SaveBitmapFile(m_picture.get(), m_pictureFormat.header.biSizeImage, m_pictureFormat.header, path);
    return 1;
}

uint16_t CVideoRenderDec::GetWidth() const
{
    std::lock_guard render(m_renderLock);
    return m_pictureWidth;
}

uint16_t CVideoRenderDec::GetHeight() const
{
    std::lock_guard render(m_renderLock);
    return m_pictureHeight;
}
