#include "VideoCapEncDS.h"

#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#include "Logger.h"

namespace {

bool SamePicture(const BITMAPINFOHEADER& a, const BITMAPINFOHEADER& b)
{
    return a.biWidth == b.biWidth && a.biHeight == b.biHeight && a.biBitCount == b.biBitCount &&
           a.biCompression == b.biCompression && a.biSizeImage == b.biSizeImage;
}

bool SameEncoding(const VIDEO_CAPENC_PARAM& a, const VIDEO_CAPENC_PARAM& b)
{
    return a.unEncoder == b.unEncoder && a.EncodeMode == b.EncodeMode && a.nFrameRate == b.nFrameRate &&
           a.nKeyFrameInterval == b.nKeyFrameInterval && a.nBitRate == b.nBitRate &&
           a.nQualityLevel == b.nQualityLevel;
}

} // namespace

CVideoCapEncDS::CVideoCapEncDS(void* user, VIDEO_DATA_CALLBACK callback, Logger* log, const Clock& clock)
    : CDSCapture(log), ThreadBase(nullptr), BufferQueue(1, kQueueBufferSize), m_log(log), m_clock(clock),
      m_frameBlock(new uint8_t[kVideoFrameBlockSize]), m_frame(m_frameBlock.get() + kVideoFrameMargin),
      m_dataCallback(callback), m_user(user), m_previews(log)
{
    // Nothing is queued until the encode thread runs.
    SetStop();
}

CVideoCapEncDS::~CVideoCapEncDS()
{
    CVideoCapEncDS::StopCapture();
}

void CVideoCapEncDS::Log(const char* format, ...)
{
    if (!m_log || m_log->GetLevel() < 1)
        return;
    va_list args;
    va_start(args, format);
    m_log->VPrint(format, args);
    va_end(args);
}

int CVideoCapEncDS::StartCaptureEncode(const VIDEO_CAPENC_PARAM& param)
{
    {
        std::lock_guard lock(m_encoderLock);
        m_capEncParam = param;
    }
    CaptureSettings settings;
    settings.device = param.unDevice;
    settings.format = param.unFormat;
    settings.input = param.unInput;
    if (!CDSCapture::StartCapture(settings))
        return 0;
    m_previews.SetFormat(GetCaptureFormat());
    m_imageSize = GetCaptureFormat().biSizeImage;
    if (!StartEncoder())
        return 0;
    ResetStop();
    return Start() ? 1 : 0;
}

int CVideoCapEncDS::SetParam(const VIDEO_CAPENC_PARAM& param)
{
    const VIDEO_CAPENC_PARAM current = GetParam();
    if (param.unDevice != current.unDevice || param.unFormat != current.unFormat) {
        StopCapture();
        return StartCaptureEncode(param);
    }
    if (param.unInput != current.unInput) {
        SetInputIndex(static_cast<unsigned>(param.unInput));
        std::lock_guard lock(m_encoderLock);
        m_capEncParam.unInput = param.unInput;
    }
    if (SameEncoding(param, current))
        return 1;
    std::lock_guard lock(m_encoderLock);
    StopEncoder();
    m_capEncParam = param;
    return StartEncoder() ? 1 : 0;
}

void CVideoCapEncDS::StopCapture()
{
    SetStop();
    CDSCapture::StopCapture();
    StopEncoder();
    ThreadBase::Wait();
    // A picture of the old format must not reach the encoder of the next start.
    BufferQueue::Reset();
}

void CVideoCapEncDS::EnableDataCallback(int on)
{
    if (on && m_dataCallbackOn.exchange(on) == 0)
        m_needKeyFrame = true;
    else
        m_dataCallbackOn = on;
}

void CVideoCapEncDS::OnCaptureData(double, uint8_t* buffer, int32_t length)
{
    QueueFrame(buffer, length);
}

int CVideoCapEncDS::ShowConfigPage(VideoWindowId owner)
{
    const BITMAPINFOHEADER before = GetCaptureFormat();
    const int shown = CDSCapture::ShowConfigPage(owner);
    VIDEO_CAPENC_PARAM param = GetParam();
    if (m_settings.format == param.unFormat && SamePicture(before, GetCaptureFormat()))
        return shown;
    // The encoder and previews are still set for the old picture: restart as
    // for a new format index.
    param.unFormat = m_settings.format;
    StopCapture();
    return StartCaptureEncode(param);
}

uint32_t CVideoCapEncDS::AddRender(VideoWindowId window)
{
    return m_previews.Add(window);
}

int CVideoCapEncDS::RemoveRender(uint32_t id)
{
    return m_previews.Remove(id);
}

int CVideoCapEncDS::EnableRender(uint32_t id, int on)
{
    return m_previews.EnableRender(id, on);
}

int CVideoCapEncDS::SetRenderPos(uint32_t id, const VideoRect& rect)
{
    return m_previews.SetRenderPos(id, rect);
}

int CVideoCapEncDS::SetRenderText(uint32_t id, const char* text)
{
    return m_previews.SetRenderText(id, text);
}

int CVideoCapEncDS::SetRenderText(uint32_t id, const char* text, int x, int y)
{
    return m_previews.SetRenderText(id, text, x, y);
}

int CVideoCapEncDS::SetImage(uint32_t id, const char* file, int mode)
{
    return m_previews.SetImage(id, file, mode);
}

int CVideoCapEncDS::SetImage(uint32_t id, const char* file, int x, int y)
{
    return m_previews.SetImage(id, file, x, y);
}

int CVideoCapEncDS::SavePicture(uint32_t id, const char* path)
{
    return m_previews.SavePicture(id, path);
}

VIDEO_CAPENC_PARAM CVideoCapEncDS::GetParam() const
{
    std::lock_guard lock(m_encoderLock);
    return m_capEncParam;
}

void CVideoCapEncDS::QueueFrame(const uint8_t* picture, int32_t length)
{
    if (!picture || length <= 0 || static_cast<uint32_t>(length) != m_imageSize.load())
        return;
    DataBuffer* buffer = GetFree(0);
    if (!buffer)
        return;
    if (!buffer->Assign(picture, static_cast<uint32_t>(length))) {
        PutFree(buffer);
        return;
    }
    PutFull(buffer);
}

uint32_t CVideoCapEncDS::ThreadProcEx()
{
    for (;;) {
        DataBuffer* buffer = GetFull(kInfinite);
        if (!buffer)
            return 0;
        ProcessCaptureData(buffer->GetData(), buffer->GetLength());
        PutFree(buffer);
    }
}

void CVideoCapEncDS::ProcessCaptureData(const uint8_t* picture, uint32_t length)
{
    m_previews.Write(picture, length);

    std::lock_guard lock(m_encoderLock);
    const uint32_t now = m_clock.TickMs();
    if (m_measureStart == 0)
        m_measureStart = now;
    ++m_framesCounted;
    if (now - m_measureStart >= 5000) {
        m_captureFrameRate = m_framesCounted / 5;
        m_measureStart = now;
        m_framesCounted = 0;
        m_ratio = static_cast<double>(m_captureFrameRate) / m_capEncParam.nFrameRate;
    }

    m_accumulator += 1.0;
    if (m_accumulator < m_ratio)
        return;
    m_accumulator -= m_ratio;

    if (!m_dataCallbackOn.load() || !m_encoder)
        return;
    // The pictures skipped while delivery was off left the encoder's reference
    // behind the receivers' own: a fresh encoder starts with a key frame.
    if (m_needKeyFrame.exchange(false)) {
        DestroyVideoEncoder(m_encoder);
        if (!CreateEncoderLocked())
            return;
    }

    VIDEO_CODE_FRAME frame;
    frame.pIn = picture;
    frame.unInLen = length;
    frame.pOut = m_frame + VIDEO_FRAME_HEAD::kSize;
    frame.unOutCapacity = static_cast<uint32_t>(std::min<size_t>(kVideoFrameMaxLength, kMaxFrameLength) -
                                                VIDEO_FRAME_HEAD::kSize);
    if (!EncodeVideoFrame(m_encoder, &frame)) {
        Log("<CVideoCapEncDS::ProcessCaptureData>,Compress failed!\n");
        return;
    }
    const VIDEO_FRAME_HEAD head = m_head.Next(frame.bKeyFrame != 0);
    head.Write({m_frame, VIDEO_FRAME_HEAD::kSize});
    if (m_dataCallback && frame.unOutLen > 0)
        m_dataCallback(m_user, m_frame, VIDEO_FRAME_HEAD::kSize + frame.unOutLen, frame.bKeyFrame);
}

CVideoEncoder* CVideoCapEncDS::StartEncoder()
{
    std::lock_guard lock(m_encoderLock);
    unsigned codecId = 0;
    if (!GetVideoCodecId(m_capEncParam.unEncoder, &codecId)) {
        Log("<CVideoCapEncDS::StartEncoder>,Encoder %d is not in the codec table!\n",
            m_capEncParam.unEncoder);
        return nullptr;
    }
    if (m_capEncParam.nFrameRate < 1)
        m_capEncParam.nFrameRate = 15;
    m_accumulator = 0.0;
    m_ratio = static_cast<double>(m_captureFrameRate) / m_capEncParam.nFrameRate;
    m_encoderFormat = GetCaptureFormat();
    return CreateEncoderLocked();
}

CVideoEncoder* CVideoCapEncDS::CreateEncoderLocked()
{
    unsigned codecId = 0;
    GetVideoCodecId(m_capEncParam.unEncoder, &codecId);
    VIDEO_ENCODE_PARAM encode;
    encode.EncodeMode = m_capEncParam.EncodeMode;
    encode.nFrameRate = m_capEncParam.nFrameRate;
    encode.nKeyFrameInterval = m_capEncParam.nKeyFrameInterval;
    encode.nQualityLevel = m_capEncParam.nQualityLevel;
    encode.nQuality = 80;
    encode.nBitRate = m_capEncParam.nBitRate;
    const BITMAPINFOHEADER& format = m_encoderFormat;
    m_encoder = CreateVideoEncoder(static_cast<int>(codecId), &format, &encode);
    // No WMV9 encoder exists here: the senders' receivers decode MPEG-4 as well.
    if (!m_encoder && codecId == 0) {
        Log("<CVideoCapEncDS::StartEncoder>,No WMV9 encoder, encoding with Mpeg4 Codec instead!\n");
        unsigned mpeg4 = 1;
        GetVideoCodecId(1, &mpeg4);
        codecId = mpeg4;
        m_encoder = CreateVideoEncoder(static_cast<int>(codecId), &format, &encode);
    }
    m_head.StartEncoder(static_cast<int>(codecId), static_cast<uint32_t>(format.biWidth),
                        static_cast<uint32_t>(std::abs(format.biHeight)));
    if (!m_encoder)
        Log("<CVideoCapEncDS::StartEncoder>,Create encoder failed!\n");
    return m_encoder;
}

void CVideoCapEncDS::StopEncoder()
{
    std::lock_guard lock(m_encoderLock);
    DestroyVideoEncoder(m_encoder);
}
