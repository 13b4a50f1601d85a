#pragma once
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Dorvan.h"

struct AVAudioFifo;
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
struct SwrContext;
struct SwsContext;

// Writes one ASF file through libavformat: a WMA v2 stream (16 kHz mono,
// 32 kbit/s) from PCM of any rate and channel count, and a WMV stream (640x480,
// 250 kbit/s, a key frame every 2 s) from bottom-up RGB pictures. Audio is
// stamped by the samples it holds, pictures by the frame number the caller
// derives from the audio clock. Used by one thread at a time.
class WmvFileWriter
{
public:
    static constexpr int kVideoWidth = 640;
    static constexpr int kVideoHeight = 480;
    static constexpr int kVideoBitRate = 250000;
    static constexpr int kAudioRate = 16000;
    static constexpr int kAudioBitRate = 32000;
    // The first pictures of a conversion show the player settling into its
    // layout, so they are left out of the file.
    static constexpr uint32_t kSkippedPictures = 14;
    static constexpr const char* kTitle = "ASF Clip";
    static constexpr const char* kDescription = "Powered by Vardo Tech @_@";
    // A conversion holds a whole meeting: private unless the caller says otherwise.
    static constexpr mode_t kDefaultFileMode = 0600;

    WmvFileWriter() = default;
    ~WmvFileWriter();
    WmvFileWriter(const WmvFileWriter&) = delete;
    WmvFileWriter& operator=(const WmvFileWriter&) = delete;

    // Creates the file, or empties the one there, with exactly `fileMode`
    // whatever the umask, and writes its header; false, with nothing left open
    // and a file with a header begun removed, when the formats are unusable or
    // any step fails.
    bool Open(const std::string& path, const VIDEOFORMAT& video, const WAVEFORMATEX& audio,
              mode_t fileMode = kDefaultFileMode);
    // Whole sample blocks of the PCM format given to Open; a trailing part block is ignored.
    bool WriteAudio(const uint8_t* pcm, uint32_t length);
    // One picture in the capture format, stamped frameNumber / frame rate.
    // Frame numbers must increase; the first kSkippedPictures calls write nothing.
    bool WriteVideo(const uint8_t* picture, uint32_t length, int64_t frameNumber);
    // Flushes both encoders and finishes the file; false when that failed.
    bool Close();

    bool IsOpen() const { return m_format != nullptr; }
    // Capture picture size in bytes for a format (0 when it has no usable size).
    static uint32_t PictureSize(const VIDEOFORMAT& video);
    // Audio samples handed to the encoder so far, counted at the file's rate.
    int64_t GetAudioSamples() const { return m_audioPts; }

private:
    bool OpenFile(mode_t fileMode);
    bool AddAudioStream(const WAVEFORMATEX& audio);
    bool AddVideoStream(const VIDEOFORMAT& video);
    bool EncodeAudio(bool flush);
    bool Encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame);
    void Release();

    std::string m_path;
    AVFormatContext* m_format = nullptr;
    AVCodecContext* m_audioCodec = nullptr;
    AVCodecContext* m_videoCodec = nullptr;
    AVStream* m_audioStream = nullptr;
    AVStream* m_videoStream = nullptr;
    SwrContext* m_resampler = nullptr;
    AVAudioFifo* m_fifo = nullptr;
    SwsContext* m_scaler = nullptr;
    AVFrame* m_audioFrame = nullptr;
    AVFrame* m_videoFrame = nullptr;
    AVPacket* m_packet = nullptr;
    std::vector<float> m_resampled;
    int64_t m_audioPts = 0;
    int64_t m_lastFrameNumber = -1;
    uint32_t m_pictureCount = 0;
    uint32_t m_blockAlign = 0;
    uint32_t m_inputRate = 0;
    int m_captureWidth = 0;
    int m_captureHeight = 0;
    int m_captureBits = 0;
    bool m_headerWritten = false;
};
