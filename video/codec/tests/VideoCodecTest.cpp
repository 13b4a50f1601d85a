#include "VideoCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ColorConverter.h"
#include "SampleStream.h"
#include "VideoEncoderMpeg4RF.h"

namespace {
BITMAPINFOHEADER Format(uint32_t compression, int bits, int width, int height)
{
    BITMAPINFOHEADER h;
    h.biWidth = width;
    h.biHeight = height;
    h.biBitCount = static_cast<uint16_t>(bits);
    h.biCompression = compression;
    h.biSizeImage = static_cast<uint32_t>(ColorConverter::PictureBytes(h));
    return h;
}

const uint32_t kI420 = MakeFourcc('I', '4', '2', '0');
const uint32_t kYUY2 = MakeFourcc('Y', 'U', 'Y', '2');

// A moving picture in I420: gradients, a bright block that walks and an
// asymmetric bar, so that a picture upside down would not pass.
std::vector<uint8_t> Pattern(int width, int height, int frame)
{
    std::vector<uint8_t> p(static_cast<size_t>(width) * height * 3 / 2);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t v = static_cast<uint8_t>(16 + (x + 2 * y + 3 * frame) % 200);
            if (y < height / 8)
                v = 235;
            const int bx = (frame * 8) % (width - 64);
            if (x >= bx && x < bx + 48 && y >= height / 3 && y < height / 3 + 48)
                v = 40;
            p[static_cast<size_t>(y) * width + x] = v;
        }
    uint8_t* u = p.data() + static_cast<size_t>(width) * height;
    uint8_t* v = u + static_cast<size_t>(width / 2) * (height / 2);
    for (int y = 0; y < height / 2; ++y)
        for (int x = 0; x < width / 2; ++x) {
            u[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(64 + (x * 2) % 128);
            v[static_cast<size_t>(y) * (width / 2) + x] = static_cast<uint8_t>(64 + (y * 3 + frame) % 128);
        }
    return p;
}

std::vector<uint8_t> Convert(const std::vector<uint8_t>& i420, int width, int height, const BITMAPINFOHEADER& to)
{
    ColorConverter converter;
    EXPECT_TRUE(converter.Setup(Format(kI420, 12, width, height), to));
    std::vector<uint8_t> out(ColorConverter::PictureBytes(to));
    EXPECT_TRUE(converter.Convert(i420.data(), i420.size(), out.data(), out.size()));
    return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    const double mse = sum / double(a.size());
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

std::vector<uint8_t> Encode(CVideoEncoder* encoder, const std::vector<uint8_t>& picture, uint8_t* key = nullptr,
                            uint32_t capacity = 1 << 21)
{
    std::vector<uint8_t> out(capacity);
    VIDEO_CODE_FRAME frame;
    frame.pIn = picture.data();
    frame.unInLen = static_cast<uint32_t>(picture.size());
    frame.pOut = out.data();
    frame.unOutCapacity = capacity;
    if (EncodeVideoFrame(encoder, &frame) != 1)
        return {};
    if (key)
        *key = frame.bKeyFrame;
    out.resize(frame.unOutLen);
    return out;
}

bool Decode(CVideoDecoder* decoder, const std::vector<uint8_t>& payload, std::vector<uint8_t>& picture)
{
    VIDEO_CODE_FRAME frame;
    frame.pIn = payload.data();
    frame.unInLen = static_cast<uint32_t>(payload.size());
    frame.pOut = picture.data();
    frame.unOutCapacity = static_cast<uint32_t>(picture.size());
    return DecodeVideoFrame(decoder, &frame) == 1;
}

std::filesystem::path TempDir()
{
    const auto dir = std::filesystem::temp_directory_path() / ("video-codec-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

std::vector<uint8_t> ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
} // namespace

TEST(VideoCodecTest, TableAndFunctions)
{
    EXPECT_EQ(GetVideoCodecCount(), 2);
    char name[12];
    EXPECT_EQ(GetVideoCodecName(1, name, 12), 11u);
    EXPECT_STREQ(name, "Mpeg4 Codec");
    EXPECT_EQ(GetVideoCodecName(1, name, 11), 0u);
    EXPECT_EQ(GetVideoCodecName(2, name, 12), 0u);
    EXPECT_EQ(GetVideoCodecName(-1, name, 12), 0u);
    EXPECT_EQ(GetVideoCodecName(0, name, 12), 10u);
    EXPECT_STREQ(name, "WMV9 Codec");
    unsigned id = 9;
    EXPECT_EQ(GetVideoCodecId(1, &id), 1);
    EXPECT_EQ(id, 1u);
    EXPECT_EQ(GetVideoCodecId(2, &id), 0);

    const BITMAPINFOHEADER i420 = Format(kI420, 12, 176, 144);
    VIDEO_ENCODE_PARAM param;
    param.nFrameRate = 15;
    EXPECT_EQ(CreateVideoEncoder(2, &i420, &param), nullptr);
    EXPECT_EQ(CreateVideoDecoder(2, &i420), nullptr);
    // No WMV9 encoder on this platform.
    EXPECT_EQ(CreateVideoEncoder(0, &i420, &param), nullptr);
    EXPECT_EQ(EncodeVideoFrame(nullptr, nullptr), 0);
    EXPECT_EQ(DecodeVideoFrame(nullptr, nullptr), 0);
    CVideoEncoder* none = nullptr;
    DestroyVideoEncoder(none);
    const BITMAPINFOHEADER empty = Format(kI420, 12, 0, 144);
    EXPECT_EQ(CreateVideoDecoder(1, &empty), nullptr);
    EXPECT_EQ(CreateVideoDecoder(0, &empty), nullptr);
}

TEST(VideoCodecTest, Mpeg4EncoderSettings)
{
    EXPECT_EQ(CVideoEncoderMpeg4RF::Quantiser(0), 31);
    EXPECT_EQ(CVideoEncoderMpeg4RF::Quantiser(50), 17);
    EXPECT_EQ(CVideoEncoderMpeg4RF::Quantiser(100), 2);

    const BITMAPINFOHEADER i420 = Format(kI420, 12, 176, 144);
    VIDEO_ENCODE_PARAM param;
    param.nKeyFrameInterval = 100;
    CVideoEncoder* encoder = CreateVideoEncoder(1, &i420, &param);
    ASSERT_NE(encoder, nullptr);
    auto* mpeg4 = static_cast<CVideoEncoderMpeg4RF*>(encoder);
    EXPECT_EQ(mpeg4->FrameRate(), 15);
    EXPECT_EQ(mpeg4->KeyFrameInterval(), 15);
    DestroyVideoEncoder(encoder);
    EXPECT_EQ(encoder, nullptr);

    // Inputs with no conversion are refused, not read as three planes.
    param.nFrameRate = 25;
    for (const BITMAPINFOHEADER& bad : {Format(BI_RGB, 8, 176, 144), Format(BI_BITFIELDS, 16, 176, 144),
                                        Format(MakeFourcc('M', 'J', 'P', 'G'), 24, 176, 144)})
        EXPECT_EQ(CreateVideoEncoder(1, &bad, &param), nullptr) << bad.biBitCount;
}

struct RoundTrip
{
    uint32_t compression;
    int bits;
    int width;
    int height;
    uint8_t orientation;
};

class Mpeg4RoundTripTest : public ::testing::TestWithParam<RoundTrip>
{
};

// Encoded from each input kind and decoded into the same kind, the pictures
// come back close to what went in (and the right way up).
TEST_P(Mpeg4RoundTripTest, DecodesCloseToTheInput)
{
    const RoundTrip c = GetParam();
    const BITMAPINFOHEADER format = Format(c.compression, c.bits, c.width, c.height);
    VIDEO_ENCODE_PARAM param;
    param.nFrameRate = 25;
    param.nKeyFrameInterval = 10;
    param.nQualityLevel = 80;
    param.nBitRate = 3000000;
    CVideoEncoder* encoder = CreateVideoEncoder(1, &format, &param);
    ASSERT_NE(encoder, nullptr);
    CVideoDecoder* decoder = CreateVideoDecoder(1, &format);
    ASSERT_NE(decoder, nullptr);
    std::vector<uint8_t> decoded(ColorConverter::PictureBytes(format));
    for (int i = 0; i < 12; ++i) {
        const std::vector<uint8_t> input = Convert(Pattern(c.width, c.height, i), c.width, c.height, format);
        uint8_t key = 0;
        const std::vector<uint8_t> payload = Encode(encoder, input, &key);
        ASSERT_GE(payload.size(), 2u);
        EXPECT_EQ(payload[0], c.orientation);
        EXPECT_EQ(key != 0, i % 10 == 0) << i;
        ASSERT_TRUE(Decode(decoder, payload, decoded)) << i;
        EXPECT_GE(Psnr(input, decoded), 30.0) << "frame " << i;
    }
    DestroyVideoEncoder(encoder);
    DestroyVideoDecoder(decoder);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Mpeg4RoundTripTest,
                         ::testing::Values(RoundTrip{kYUY2, 16, 352, 288, 1}, RoundTrip{kI420, 12, 352, 288, 1},
                                           RoundTrip{BI_RGB, 24, 352, 288, 0}, RoundTrip{kYUY2, 16, 640, 480, 1},
                                           RoundTrip{kI420, 12, 640, 480, 1},
                                           RoundTrip{BI_RGB, 24, 640, 480, 0}));

// The flip rule: RGB input decoded to I420 and I420 input decoded to RGB both
// come out the right way up.
TEST(VideoCodecTest, Mpeg4FlipCases)
{
    const int w = 352, h = 288;
    const std::vector<uint8_t> i420 = Pattern(w, h, 3);
    const BITMAPINFOHEADER rgb = Format(BI_RGB, 24, w, h);
    const BITMAPINFOHEADER yuv = Format(kI420, 12, w, h);
    VIDEO_ENCODE_PARAM param;
    param.nFrameRate = 25;
    param.nQualityLevel = 90;
    struct Case
    {
        BITMAPINFOHEADER in;
        BITMAPINFOHEADER out;
    };
    for (const Case& c : {Case{rgb, yuv}, Case{yuv, rgb}}) {
        CVideoEncoder* encoder = CreateVideoEncoder(1, &c.in, &param);
        CVideoDecoder* decoder = CreateVideoDecoder(1, &c.out);
        ASSERT_TRUE(encoder && decoder);
        const std::vector<uint8_t> payload = Encode(encoder, Convert(i420, w, h, c.in));
        std::vector<uint8_t> decoded(ColorConverter::PictureBytes(c.out));
        ASSERT_TRUE(Decode(decoder, payload, decoded));
        // Upside down it would be far below this; the two conversions cost a few dB.
        EXPECT_GE(Psnr(Convert(i420, w, h, c.out), decoded), 25.0) << "input " << c.in.biCompression << " output " << c.out.biCompression;
        DestroyVideoEncoder(encoder);
        DestroyVideoDecoder(decoder);
    }
}

TEST(VideoCodecTest, Mpeg4BadPayloadsFailInsteadOfDrawingStalePictures)
{
    const BITMAPINFOHEADER format = Format(kI420, 12, 176, 144);
    VIDEO_ENCODE_PARAM param;
    param.nFrameRate = 15;
    CVideoEncoder* encoder = CreateVideoEncoder(1, &format, &param);
    CVideoDecoder* decoder = CreateVideoDecoder(1, &format);
    ASSERT_TRUE(encoder && decoder);
    std::vector<uint8_t> picture(format.biSizeImage);
    const std::vector<uint8_t> good = Encode(encoder, Pattern(176, 144, 0));
    ASSERT_TRUE(Decode(decoder, good, picture));
    EXPECT_FALSE(Decode(decoder, {1}, picture));
    EXPECT_FALSE(Decode(decoder, {1, 0, 0, 1, 0xB6}, picture));
    // A stream of another picture size than the decoder was made for.
    const BITMAPINFOHEADER cif = Format(kI420, 12, 352, 288);
    CVideoEncoder* other = CreateVideoEncoder(1, &cif, &param);
    ASSERT_NE(other, nullptr);
    EXPECT_FALSE(Decode(decoder, Encode(other, Pattern(352, 288, 0)), picture));
    // Too small an output buffer.
    std::vector<uint8_t> small(picture.size() - 1);
    EXPECT_FALSE(Decode(decoder, good, small));
    EXPECT_TRUE(Decode(decoder, good, picture));
    DestroyVideoEncoder(other);
    DestroyVideoEncoder(encoder);
    DestroyVideoDecoder(decoder);
}

// A 720p key frame that does not fit the caller's buffer is encoded again
// more coarsely until it does, and still decodes; below what quantiser 31 can
// reach the encode fails.
TEST(VideoCodecTest, Mpeg4SqueezesAFrameIntoTheCapacity)
{
    const int w = 1280, h = 720;
    const BITMAPINFOHEADER format = Format(kI420, 12, w, h);
    VIDEO_ENCODE_PARAM param;
    param.nFrameRate = 25;
    param.nQualityLevel = 100;
    param.nBitRate = 20000000;
    CVideoEncoder* encoder = CreateVideoEncoder(1, &format, &param);
    ASSERT_NE(encoder, nullptr);
    const std::vector<uint8_t> input = Pattern(w, h, 0);
    const size_t full = Encode(encoder, input).size();
    DestroyVideoEncoder(encoder);
    ASSERT_GT(full, 0u);

    encoder = CreateVideoEncoder(1, &format, &param);
    const uint32_t capacity = static_cast<uint32_t>(full / 2);
    uint8_t key = 0;
    const std::vector<uint8_t> squeezed = Encode(encoder, input, &key, capacity);
    ASSERT_FALSE(squeezed.empty());
    EXPECT_LE(squeezed.size(), capacity);
    EXPECT_EQ(key, 1);
    CVideoDecoder* decoder = CreateVideoDecoder(1, &format);
    std::vector<uint8_t> picture(format.biSizeImage);
    ASSERT_TRUE(Decode(decoder, squeezed, picture));
    EXPECT_GE(Psnr(input, picture), 20.0);
    // The stream goes on after the squeezed frame.
    ASSERT_TRUE(Decode(decoder, Encode(encoder, Pattern(w, h, 1)), picture));
    EXPECT_GE(Psnr(Pattern(w, h, 1), picture), 20.0);
    EXPECT_TRUE(Encode(encoder, Pattern(w, h, 9), nullptr, 16).empty());
    DestroyVideoEncoder(encoder);
    DestroyVideoDecoder(decoder);
}

// ffprobe reads the payloads, orientation byte stripped, as an MPEG-4 stream
// with key frames at the interval.
TEST(VideoCodecTest, Mpeg4StreamReadsInFfprobe)
{
    if (std::system("ffprobe -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffprobe is not installed";
    const BITMAPINFOHEADER format = Format(kYUY2, 16, 352, 288);
    VIDEO_ENCODE_PARAM param;
    param.nFrameRate = 25;
    param.nKeyFrameInterval = 7;
    param.nQualityLevel = 60;
    param.nBitRate = 500000;
    CVideoEncoder* encoder = CreateVideoEncoder(1, &format, &param);
    ASSERT_NE(encoder, nullptr);
    const auto dir = TempDir();
    const auto path = dir / "stream.m4v";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 20; ++i) {
            const std::vector<uint8_t> payload = Encode(encoder, Convert(Pattern(352, 288, i), 352, 288, format));
            ASSERT_GT(payload.size(), 1u);
            out.write(reinterpret_cast<const char*>(payload.data() + 1), std::streamsize(payload.size() - 1));
        }
    }
    DestroyVideoEncoder(encoder);
    const std::string text = RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                                        "stream=codec_name,width,height:frame=key_frame -of csv=p=0 '" +
                                        path.string() + "'");
    std::filesystem::remove_all(dir);
    EXPECT_NE(text.find("mpeg4,352,288"), std::string::npos) << text;
    std::string keys;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        if (line == "0" || line == "1")
            keys += line;
    EXPECT_EQ(keys, "10000001000000100000") << text;
}

// Streams from other MPEG-4 part 2 encoders, with the orientation byte put in
// front, decode within one level of what ffmpeg itself decodes.
TEST(VideoCodecTest, DecodesOtherEncodersStreamsAsFfmpegDoes)
{
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    const int w = 352, h = 288, frames = 10;
    const auto dir = TempDir();
    {
        std::ofstream raw(dir / "in.yuv", std::ios::binary);
        for (int i = 0; i < frames; ++i) {
            const auto p = Pattern(w, h, i);
            raw.write(reinterpret_cast<const char*>(p.data()), std::streamsize(p.size()));
        }
    }
    const BITMAPINFOHEADER format = Format(kI420, 12, w, h);
    for (const std::string codec : {"mpeg4", "libxvid"}) {
        const std::string m4v = (dir / (codec + ".m4v")).string();
        const std::string ref = (dir / (codec + ".yuv")).string();
        int status = -1;
        RunCommand("ffmpeg -v error -y -f rawvideo -pix_fmt yuv420p -s 352x288 -r 25 -i '" + (dir / "in.yuv").string() +
                       "' -c:v " + codec + " -bf 0 -g 5 -q:v 4 -f m4v '" + m4v + "' 2>&1",
                   &status);
        if (status != 0 && codec == "libxvid") {
            std::printf("ffmpeg has no libxvid encoder here: only mpeg4 checked\n");
            continue;
        }
        ASSERT_EQ(status, 0) << codec;
        RunCommand("ffmpeg -v error -y -i '" + m4v + "' -f rawvideo -pix_fmt yuv420p '" + ref + "' 2>&1", &status);
        ASSERT_EQ(status, 0);
        const std::vector<uint8_t> reference = ReadFile(ref);
        ASSERT_EQ(reference.size(), format.biSizeImage * size_t{frames});

        // Split the elementary stream at its picture start codes (after the headers of a key frame).
        const std::vector<uint8_t> stream = ReadFile(m4v);
        std::vector<size_t> starts;
        size_t lastVop = 0;
        for (size_t i = 0; i + 3 < stream.size(); ++i) {
            if (stream[i] || stream[i + 1] || stream[i + 2] != 1)
                continue;
            if (stream[i + 3] == 0xB6) {
                // A picture begins where the headers before it begin.
                size_t begin = i;
                for (size_t j = lastVop; j < i; ++j)
                    if (!stream[j] && !stream[j + 1] && stream[j + 2] == 1 && stream[j + 3] != 0xB6) {
                        begin = j;
                        break;
                    }
                starts.push_back(starts.empty() ? 0 : begin);
                lastVop = i + 4;
            }
        }
        ASSERT_EQ(starts.size(), size_t{frames}) << codec;
        starts.push_back(stream.size());
        CVideoDecoder* decoder = CreateVideoDecoder(1, &format);
        ASSERT_NE(decoder, nullptr);
        std::vector<uint8_t> picture(format.biSizeImage);
        for (int i = 0; i < frames; ++i) {
            std::vector<uint8_t> payload{1};
            payload.insert(payload.end(), stream.begin() + starts[i], stream.begin() + starts[i + 1]);
            ASSERT_TRUE(Decode(decoder, payload, picture)) << codec << " frame " << i;
            int worst = 0;
            for (size_t k = 0; k < picture.size(); ++k)
                worst = std::max(worst, std::abs(int(picture[k]) - int(reference[i * picture.size() + k])));
            EXPECT_LE(worst, 1) << codec << " frame " << i;
        }
        DestroyVideoDecoder(decoder);
    }
    std::filesystem::remove_all(dir);
}

class Wmv9SampleTest : public ::testing::TestWithParam<const char*>
{
};

// The WMV3 samples decode through the codec layer to the reference MD5s made
// by the ffmpeg command line now (the same SIMD paths as the adapter).
TEST_P(Wmv9SampleTest, DecodesToTheReference)
{
    const std::string path = SharedSamplePath(GetParam());
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared sample data not found at " << path << " (../shared is absent)";
    if (std::system("ffmpeg -version > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg is not installed";
    SampleStream stream;
    std::string error;
    ASSERT_TRUE(stream.Load(path, &error)) << error;
    const auto dir = TempDir();
    const std::string md5 = (dir / "frames.framemd5").string();
    int status = -1;
    RunCommand("ffmpeg -v error -y -i '" + path + "' -map 0:v:0 -pix_fmt yuv420p -f framemd5 '" + md5 + "' 2>&1",
               &status);
    const std::vector<std::string> reference = ReadFrameMd5(md5);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(reference.size(), stream.packets.size());

    const BITMAPINFOHEADER format = Format(kI420, 12, stream.width, stream.height);
    CVideoDecoder* decoder = CreateVideoDecoder(0, &format);
    ASSERT_NE(decoder, nullptr);
    EXPECT_EQ(decoder->GetCodecId(), 0);
    std::vector<uint8_t> picture(format.biSizeImage);
    for (size_t i = 0; i < stream.packets.size(); ++i) {
        VIDEO_CODE_FRAME frame;
        frame.pIn = stream.packets[i].data();
        frame.unInLen = static_cast<uint32_t>(stream.packets[i].size());
        frame.pOut = picture.data();
        frame.unOutCapacity = static_cast<uint32_t>(picture.size());
        ASSERT_EQ(DecodeVideoFrame(decoder, &frame), 1) << i;
        ASSERT_EQ(frame.unOutLen, picture.size());
        EXPECT_EQ(Md5Hex(picture.data(), picture.size()), reference[i]) << "frame " << i;
    }
    DestroyVideoDecoder(decoder);
}

INSTANTIATE_TEST_SUITE_P(Samples, Wmv9SampleTest,
                         ::testing::Values("timecode-short-wmv9.wmv", "timecode-short-vc1-simple.wmv"));
