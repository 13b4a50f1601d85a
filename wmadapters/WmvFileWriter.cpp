#include "WmvFileWriter.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace {
constexpr uint32_t kMaxSide = 8192;
constexpr uint32_t kMaxFrameRate = 240;
constexpr uint32_t kMinSampleRate = 1000;
constexpr uint32_t kMaxSampleRate = 384000;
constexpr uint16_t kMaxChannels = 8;

bool AudioFormatUsable(const WAVEFORMATEX& audio)
{
    return audio.wFormatTag == WAVE_FORMAT_PCM && audio.nChannels >= 1 && audio.nChannels <= kMaxChannels &&
           (audio.wBitsPerSample == 8 || audio.wBitsPerSample == 16) &&
           audio.nBlockAlign == audio.nChannels * audio.wBitsPerSample / 8 &&
           audio.nSamplesPerSec >= kMinSampleRate && audio.nSamplesPerSec <= kMaxSampleRate;
}
} // namespace

WmvFileWriter::~WmvFileWriter()
{
    if (m_format)
        Close();
}

uint32_t WmvFileWriter::PictureSize(const VIDEOFORMAT& video)
{
    if ((video.nBitCount != 24 && video.nBitCount != 32) || video.nWidth < 1 || video.nWidth > kMaxSide ||
        video.nHeight < 1 || video.nHeight > kMaxSide)
        return 0;
    const uint64_t row = (static_cast<uint64_t>(video.nWidth) * video.nBitCount + 31) / 32 * 4;
    return static_cast<uint32_t>(row * video.nHeight);
}

bool WmvFileWriter::Open(const std::string& path, const VIDEOFORMAT& video, const WAVEFORMATEX& audio,
                         mode_t fileMode)
{
    if (m_format || path.empty() || !AudioFormatUsable(audio) || PictureSize(video) == 0 ||
        video.nFrameRate < 1 || video.nFrameRate > kMaxFrameRate)
        return false;
    m_path = path;
    if (avformat_alloc_output_context2(&m_format, av_guess_format("asf", nullptr, nullptr), nullptr,
                                       nullptr) < 0 ||
        !m_format)
        return false;
    m_packet = av_packet_alloc();
    if (!m_packet || !AddAudioStream(audio) || !AddVideoStream(video)) {
        Release();
        return false;
    }
    av_dict_set(&m_format->metadata, "title", kTitle, 0);
    av_dict_set(&m_format->metadata, "comment", kDescription, 0);
    if (!OpenFile(fileMode)) {
        Release();
        return false;
    }
    if (avformat_write_header(m_format, nullptr) < 0) {
        Release();
        std::remove(m_path.c_str());
        return false;
    }
    m_headerWritten = true;
    return true;
}

bool WmvFileWriter::OpenFile(mode_t fileMode)
{
    // The file has its mode before a byte of the meeting is in it: one made by
    // the muxer would get the umask's mode, and one already there keeps its own.
    const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, fileMode);
    if (fd < 0)
        return false;
    const bool moded = ::fchmod(fd, fileMode) == 0;
    ::close(fd);
    // The "file:" prefix keeps a path such as "http:..." or "pipe:1" a plain file name.
    const std::string url = "file:" + m_path;
    return moded && avio_open(&m_format->pb, url.c_str(), AVIO_FLAG_WRITE) >= 0;
}

bool WmvFileWriter::AddAudioStream(const WAVEFORMATEX& audio)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMAV2);
    if (!codec)
        return false;
    m_audioCodec = avcodec_alloc_context3(codec);
    m_audioStream = avformat_new_stream(m_format, nullptr);
    if (!m_audioCodec || !m_audioStream)
        return false;
    m_audioCodec->sample_rate = kAudioRate;
    m_audioCodec->sample_fmt = AV_SAMPLE_FMT_FLTP;
    m_audioCodec->bit_rate = kAudioBitRate;
    m_audioCodec->time_base = AVRational{1, kAudioRate};
    av_channel_layout_default(&m_audioCodec->ch_layout, 1);
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_audioCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_audioCodec, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(m_audioStream->codecpar, m_audioCodec) < 0)
        return false;
    m_audioStream->time_base = m_audioCodec->time_base;

    AVChannelLayout input;
    av_channel_layout_default(&input, audio.nChannels);
    const AVSampleFormat inputFormat = audio.wBitsPerSample == 8 ? AV_SAMPLE_FMT_U8 : AV_SAMPLE_FMT_S16;
    const int made =
        swr_alloc_set_opts2(&m_resampler, &m_audioCodec->ch_layout, AV_SAMPLE_FMT_FLTP, kAudioRate, &input,
                            inputFormat, static_cast<int>(audio.nSamplesPerSec), 0, nullptr);
    av_channel_layout_uninit(&input);
    if (made < 0 || swr_init(m_resampler) < 0)
        return false;
    m_fifo = av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, m_audioCodec->frame_size);
    m_audioFrame = av_frame_alloc();
    if (!m_fifo || !m_audioFrame)
        return false;
    m_audioFrame->format = AV_SAMPLE_FMT_FLTP;
    m_audioFrame->sample_rate = kAudioRate;
    m_audioFrame->nb_samples = m_audioCodec->frame_size;
    if (av_channel_layout_copy(&m_audioFrame->ch_layout, &m_audioCodec->ch_layout) < 0 ||
        av_frame_get_buffer(m_audioFrame, 0) < 0)
        return false;
    m_blockAlign = audio.nBlockAlign;
    m_inputRate = audio.nSamplesPerSec;
    return true;
}

bool WmvFileWriter::AddVideoStream(const VIDEOFORMAT& video)
{
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_WMV2);
    if (!codec)
        return false;
    m_videoCodec = avcodec_alloc_context3(codec);
    m_videoStream = avformat_new_stream(m_format, nullptr);
    if (!m_videoCodec || !m_videoStream)
        return false;
    const int rate = static_cast<int>(video.nFrameRate);
    m_videoCodec->width = kVideoWidth;
    m_videoCodec->height = kVideoHeight;
    m_videoCodec->pix_fmt = AV_PIX_FMT_YUV420P;
    m_videoCodec->bit_rate = kVideoBitRate;
    m_videoCodec->time_base = AVRational{1, rate};
    m_videoCodec->framerate = AVRational{rate, 1};
    m_videoCodec->gop_size = 2 * rate;
    m_videoCodec->max_b_frames = 0;
    m_videoCodec->thread_count = 1;
    if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
        m_videoCodec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (avcodec_open2(m_videoCodec, codec, nullptr) < 0 ||
        avcodec_parameters_from_context(m_videoStream->codecpar, m_videoCodec) < 0)
        return false;
    m_videoStream->time_base = m_videoCodec->time_base;

    m_captureWidth = static_cast<int>(video.nWidth);
    m_captureHeight = static_cast<int>(video.nHeight);
    m_captureBits = video.nBitCount;
    m_scaler = sws_getContext(m_captureWidth, m_captureHeight,
                              m_captureBits == 24 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGR0, kVideoWidth,
                              kVideoHeight, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr, nullptr);
    m_videoFrame = av_frame_alloc();
    if (!m_scaler || !m_videoFrame)
        return false;
    m_videoFrame->format = AV_PIX_FMT_YUV420P;
    m_videoFrame->width = kVideoWidth;
    m_videoFrame->height = kVideoHeight;
    return av_frame_get_buffer(m_videoFrame, 0) >= 0;
}

bool WmvFileWriter::WriteAudio(const uint8_t* pcm, uint32_t length)
{
    if (!m_headerWritten || !pcm)
        return false;
    const int samples = static_cast<int>(length / m_blockAlign);
    if (samples == 0)
        return true;
    const int room = swr_get_out_samples(m_resampler, samples);
    if (room < 0)
        return false;
    m_resampled.resize(static_cast<size_t>(room));
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_resampled.data())};
    const uint8_t* in[1] = {pcm};
    const int made = swr_convert(m_resampler, out, room, in, samples);
    if (made < 0)
        return false;
    if (av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), made) < made)
        return false;
    return EncodeAudio(false);
}

bool WmvFileWriter::EncodeAudio(bool flush)
{
    const int frameSize = m_audioCodec->frame_size;
    while (av_audio_fifo_size(m_fifo) >= frameSize || (flush && av_audio_fifo_size(m_fifo) > 0)) {
        if (av_frame_make_writable(m_audioFrame) < 0)
            return false;
        const int got = av_audio_fifo_read(m_fifo, reinterpret_cast<void**>(m_audioFrame->data), frameSize);
        if (got < 0)
            return false;
        // The encoder takes whole frames only: the last one is filled up with silence.
        for (int i = got; i < frameSize; ++i)
            reinterpret_cast<float*>(m_audioFrame->data[0])[i] = 0.0f;
        m_audioFrame->pts = m_audioPts;
        m_audioPts += got;
        if (!Encode(m_audioCodec, m_audioStream, m_audioFrame))
            return false;
    }
    return true;
}

bool WmvFileWriter::WriteVideo(const uint8_t* picture, uint32_t length, int64_t frameNumber)
{
    if (!m_headerWritten || !picture)
        return false;
    const VIDEOFORMAT format{{0, 0, 0, 0},
                             static_cast<uint32_t>(m_captureWidth),
                             static_cast<uint32_t>(m_captureHeight),
                             static_cast<uint8_t>(m_captureBits),
                             1};
    if (length < PictureSize(format))
        return false;
    if (m_pictureCount++ < kSkippedPictures)
        return true;
    if (frameNumber <= m_lastFrameNumber)
        return false;
    if (av_frame_make_writable(m_videoFrame) < 0)
        return false;
    // Bottom-up rows: start at the last row and walk backwards.
    const int row = static_cast<int>(PictureSize(format) / format.nHeight);
    const uint8_t* source[1] = {picture + static_cast<size_t>(row) * (m_captureHeight - 1)};
    const int strides[1] = {-row};
    sws_scale(m_scaler, source, strides, 0, m_captureHeight, m_videoFrame->data, m_videoFrame->linesize);
    m_videoFrame->pts = frameNumber;
    m_lastFrameNumber = frameNumber;
    return Encode(m_videoCodec, m_videoStream, m_videoFrame);
}

bool WmvFileWriter::Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame)
{
    if (avcodec_send_frame(codec, frame) < 0)
        return false;
    for (;;) {
        const int got = avcodec_receive_packet(codec, m_packet);
        if (got == AVERROR(EAGAIN) || got == AVERROR_EOF)
            return true;
        if (got < 0)
            return false;
        av_packet_rescale_ts(m_packet, codec->time_base, stream->time_base);
        m_packet->stream_index = stream->index;
        if (av_interleaved_write_frame(m_format, m_packet) < 0)
            return false;
    }
}

bool WmvFileWriter::Close()
{
    if (!m_format)
        return false;
    bool ok = m_headerWritten;
    if (m_headerWritten) {
        // Whatever the resampler still holds, then the encoders' own delay.
        const int tail = swr_get_out_samples(m_resampler, 0);
        if (tail > 0) {
            m_resampled.resize(static_cast<size_t>(tail));
            uint8_t* out[1] = {reinterpret_cast<uint8_t*>(m_resampled.data())};
            const int made = swr_convert(m_resampler, out, tail, nullptr, 0);
            if (made > 0)
                ok = av_audio_fifo_write(m_fifo, reinterpret_cast<void**>(out), made) == made && ok;
        }
        ok = EncodeAudio(true) && ok;
        ok = Encode(m_audioCodec, m_audioStream, nullptr) && ok;
        ok = Encode(m_videoCodec, m_videoStream, nullptr) && ok;
        ok = av_write_trailer(m_format) == 0 && ok;
    }
    Release();
    return ok;
}

void WmvFileWriter::Release()
{
    if (m_format && m_format->pb)
        avio_closep(&m_format->pb);
    avformat_free_context(m_format);
    m_format = nullptr;
    m_audioStream = m_videoStream = nullptr;
    avcodec_free_context(&m_audioCodec);
    avcodec_free_context(&m_videoCodec);
    swr_free(&m_resampler);
    if (m_fifo)
        av_audio_fifo_free(m_fifo);
    m_fifo = nullptr;
    sws_freeContext(m_scaler);
    m_scaler = nullptr;
    av_frame_free(&m_audioFrame);
    av_frame_free(&m_videoFrame);
    av_packet_free(&m_packet);
    m_headerWritten = false;
}
