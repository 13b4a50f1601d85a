#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;

// Turns the JPEG pictures of an MJPEG camera into I420 of one fixed size.
// Camera data is outside input: the decoder refuses pictures larger than that
// size, and a picture of any other size is not delivered.
class MjpegDecoder
{
public:
    MjpegDecoder() = default;
    ~MjpegDecoder();
    MjpegDecoder(const MjpegDecoder&) = delete;
    MjpegDecoder& operator=(const MjpegDecoder&) = delete;

    bool Open(int width, int height);
    void Close();
    // Fills i420 (width x height x 3 / 2 bytes) from one JPEG picture; false
    // when it does not decode or has another size.
    bool Decode(const uint8_t* data, size_t length, std::vector<uint8_t>& i420);

private:
    int m_width = 0;
    int m_height = 0;
    AVCodecContext* m_context = nullptr;
    AVFrame* m_frame = nullptr;
    AVPacket* m_packet = nullptr;
    SwsContext* m_scale = nullptr;
    std::vector<uint8_t> m_input;
};
