#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Clock.h"
#include "Logger.h"
#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"
#include "SampleStream.h"
#include "TempDir.h"
#include "VideoRenderDec.h"
#include "WaitUntil.h"

namespace {

constexpr VideoWindowId kWindow = 1;
constexpr VideoWindowId kNotifyWindow = 2;
constexpr uint32_t kMessage = WM_USER + 103;
constexpr int kWidth = 176;
constexpr int kHeight = 144;

class RenderDecTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetVideoWindowHost(&m_host);
        DDSDraw::SetOverlaySwitch(false);
        m_host.AddWindow(kWindow, {0, 0, 320, 240}, {false, false, 32});
        m_host.AddWindow(kNotifyWindow, {0, 0, 10, 10}, {false, false, 32});
        Logger::SetDebuggerSink(&m_sink);
        ASSERT_TRUE(m_dir.Ok());
        m_settings = m_dir / "set.ini";
    }
    void TearDown() override
    {
        m_render.reset();
        Logger::SetDebuggerSink(nullptr);
        SetVideoWindowHost(nullptr);
    }

    // Time stands still unless a test moves it, so no statistics are posted
    // however slowly the machine runs.
    CVideoRenderDec& StartRender()
    {
        m_render = std::make_unique<CVideoRenderDec>(&m_log, m_clock, m_settings);
        EXPECT_EQ(m_render->Start(kWindow), 1);
        m_render->SetNotify(kNotifyWindow, kMessage, 7);
        m_render->SetRecord(1, &m_record, &RecordLog::Callback);
        return *m_render;
    }
    size_t Presented() { return m_host.Frames(kWindow).size(); }
    // Frames reach the host in the order written: once this many are
    // there, every frame written before the last one has been processed.
    bool WaitPresented(size_t n)
    {
        return WaitUntil([&] { return Presented() >= n; });
    }
    std::vector<intptr_t> Notices()
    {
        std::vector<intptr_t> lParams;
        for (const auto& n : m_host.Notifications(kNotifyWindow)) {
            EXPECT_EQ(n.message, kMessage);
            EXPECT_EQ(n.wParam, 7u);
            lParams.push_back(n.lParam);
        }
        return lParams;
    }
    void Write(const std::vector<uint8_t>& frame)
    {
        m_render->Write(frame.data(), static_cast<uint32_t>(frame.size()));
    }

    MemoryWindowHost m_host;
    ManualClock m_clock{5000};
    CaptureSink m_sink;
    Logger m_log{Logger::kDebugger, 1};
    TempDir m_dir;
    std::string m_settings;
    RecordLog m_record;
    std::unique_ptr<CVideoRenderDec> m_render;
};

// A head with the given fields in front of a payload.
std::vector<uint8_t> Framed(uint8_t flags, uint16_t width, uint16_t height, size_t payload, uint8_t fseq = 0)
{
    std::vector<uint8_t> frame(VIDEO_FRAME_HEAD::kSize + payload, 0x55);
    VIDEO_FRAME_HEAD head;
    head.KeyFSeq = 1;
    head.FSeq = fseq;
    head.Flags = flags;
    head.Width = width;
    head.Height = height;
    head.Write(frame);
    return frame;
}

constexpr uint8_t kMpeg4Key = VIDEO_FRAME_HEAD::kValid | VIDEO_FRAME_HEAD::kKey | (1 << 3);

TEST_F(RenderDecTest, DecodingStartsAtTheFirstKeyFrameAndShowsThePicture)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    const std::vector<uint8_t> key = source.Next();
    const std::vector<uint8_t> d1 = source.Next();
    const std::vector<uint8_t> d2 = source.Next();
    ASSERT_FALSE(key.empty());
    ASSERT_TRUE(key[2] & VIDEO_FRAME_HEAD::kKey);
    ASSERT_FALSE(d1[2] & VIDEO_FRAME_HEAD::kKey);

    StartRender();
    Write(d1);
    Write(d2);
    Write(key);
    Write(d1);
    Write(d2);
    ASSERT_TRUE(WaitPresented(3));
    EXPECT_EQ(Presented(), 3u) << "the deltas before the key frame are skipped";
    EXPECT_EQ(m_record.Size(), 3u) << "skipped frames are not recorded";
    EXPECT_EQ(m_record.Copy()[0], key) << "the record callback gets the whole frame with its head";
    EXPECT_EQ(Notices(), (std::vector<intptr_t>{0})) << "one new decoder";
    EXPECT_EQ(m_render->GetWidth(), kWidth);
    EXPECT_EQ(m_render->GetHeight(), kHeight);

    // The host gets the decoded pattern the right way up.
    const auto frames = m_host.Frames(kWindow);
    EXPECT_EQ(frames[2].format.header.biBitCount, 32);
    EXPECT_EQ(frames[2].destination, (VideoRect{0, 0, 320, 240})) << "the client area by default";
    EXPECT_GE(PsnrRgb32(frames[2].bytes, PatternTopDownRgb32(kWidth, kHeight, 2)), 30.0);
    EXPECT_LT(PsnrRgb32(frames[2].bytes, PatternTopDownRgb32(kWidth, kHeight, 0)), 30.0);
}

TEST_F(RenderDecTest, NewSizeOrCodecMakesANewDecoderAndADeltaOfANewSizeIsSkipped)
{
    Mpeg4FrameSource small(kWidth, kHeight), large(352, 288), other(320, 240);
    ASSERT_TRUE(small.Ok() && large.Ok() && other.Ok());
    other.Next();
    const std::vector<uint8_t> otherDelta = other.Next();

    StartRender();
    Write(small.Next());
    Write(small.Next());
    ASSERT_TRUE(WaitPresented(2));
    Write(large.Next());
    ASSERT_TRUE(WaitPresented(3));
    EXPECT_EQ(m_render->GetWidth(), 352);
    EXPECT_EQ(m_host.Frames(kWindow)[2].format.header.biWidth, 352);

    Write(otherDelta);
    Write(large.Next());
    ASSERT_TRUE(WaitPresented(4));
    EXPECT_EQ(Presented(), 4u);
    EXPECT_EQ(m_record.Size(), 4u) << "the delta of another size is skipped";
    EXPECT_EQ(m_render->GetWidth(), 352);
    EXPECT_EQ(Notices(), (std::vector<intptr_t>{0, 0}));

    // The same size with another codec id: a new decoder again (this payload
    // is no WMV9 frame, so nothing more is drawn).
    std::vector<uint8_t> asWmv = large.Next();
    asWmv[2] = VIDEO_FRAME_HEAD::kValid | VIDEO_FRAME_HEAD::kKey;
    Write(asWmv);
    ASSERT_TRUE(WaitUntil([&] { return Notices().size() == 3; }));
    EXPECT_EQ(Notices().back(), 0);
}

TEST_F(RenderDecTest, StatisticsCountEveryWrittenFrame)
{
    ManualClock& clock = m_clock;
    StartRender();
    const std::vector<uint8_t> tiny(3, 0);
    const std::vector<uint8_t> frame = Framed(0, kWidth, kHeight, 10000 - VIDEO_FRAME_HEAD::kSize);
    // 250,000 bytes in 25 frames over 1000 ms; 3-byte frames do not count.
    for (int i = 0; i < 24; ++i) {
        Write(frame);
        Write(tiny);
        clock.Advance(40);
    }
    clock.Advance(40);
    EXPECT_TRUE(Notices().empty());
    Write(frame);
    EXPECT_EQ(Notices(), (std::vector<intptr_t>{(2000 << 16) + 25}));

    // Frames of 4 bytes count (and are never decoded).
    const std::vector<uint8_t> four(4, 0);
    for (int i = 0; i < 6; ++i) {
        Write(four);
        clock.Advance(200);
    }
    EXPECT_EQ(Notices().back(), 6) << "24 bytes in 1200 ms: 0 kbit/s";

    // No notify window, no post.
    m_render->SetNotify(99, kMessage, 7);
    clock.Advance(1000);
    Write(frame);
    EXPECT_EQ(Notices().size(), 2u);
}

TEST_F(RenderDecTest, FramesWithoutAPayloadOrWithAnImpossibleHeadAreNotDecoded)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    struct Case
    {
        const char* what;
        std::vector<uint8_t> frame;
    };
    const std::vector<uint8_t> key = source.Next();
    const Case cases[] = {
        {"4 bytes", std::vector<uint8_t>(key.begin(), key.begin() + 4)},
        {"head only", std::vector<uint8_t>(key.begin(), key.begin() + 7)},
        {"width 0", Framed(kMpeg4Key, 0, kHeight, 100)},
        {"height 0", Framed(kMpeg4Key, kWidth, 0, 100)},
        {"over 4096 x 3072", Framed(kMpeg4Key, 4097, 3072, 100)},
        {"over the frame block", Framed(kMpeg4Key, kWidth, kHeight, kVideoFrameMaxLength - 6)},
    };
    for (const Case& c : cases)
        Write(c.frame);
    Write(key);
    ASSERT_TRUE(WaitPresented(1));
    ASSERT_EQ(m_record.Size(), 1u) << "only the real key frame was taken";
    EXPECT_EQ(m_record.Copy()[0], key);

    // The largest frame a block holds is still taken.
    Write(Framed(kMpeg4Key, kWidth, kHeight, kVideoFrameMaxLength - VIDEO_FRAME_HEAD::kSize));
    Write(source.Next());
    ASSERT_TRUE(WaitUntil([&] { return m_record.Size() == 3; }));
    EXPECT_EQ(m_record.Copy()[1].size(), kVideoFrameMaxLength);
}

TEST_F(RenderDecTest, DrawingOffStillDecodesAndRecords)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    m_render->EnableRend(0);
    Write(source.Next());
    Write(source.Next());
    ASSERT_TRUE(WaitUntil([&] { return m_record.Size() == 2; }));
    EXPECT_EQ(m_render->GetWidth(), kWidth);
    m_render->EnableRend(1);
    Write(source.Next());
    // The record callback runs before the decoding: the second picture may
    // still have been decoding as drawing came on, and then shows too.
    const std::vector<uint8_t> third = PatternTopDownRgb32(kWidth, kHeight, 2);
    ASSERT_TRUE(WaitUntil([&] {
        const auto frames = m_host.Frames(kWindow);
        return !frames.empty() && PsnrRgb32(frames.back().bytes, third) >= 30.0;
    })) << "the third picture decodes cleanly: the deltas before it were decoded too";
    EXPECT_LE(Presented(), 2u) << "the first picture, decoded with drawing off, is not shown";
}

// Mean spread between the colour bytes of a BGRA picture: 0 for grey.
double ColourSpread(const std::vector<uint8_t>& bgra)
{
    double sum = 0;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4)
        sum += std::abs(bgra[i] - bgra[i + 1]) + std::abs(bgra[i + 1] - bgra[i + 2]);
    return sum / double(bgra.size() / 4);
}

TEST_F(RenderDecTest, PostProcessingFiltersMpeg4PicturesWhenSwitchedOn)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    ImgFilterSetting grey;
    GetDefaultFilterSetting(grey);
    grey.saturation = 0;
    grey.denoiseEnable = 0;
    grey.sharpenEnable = 0;
    m_render->SetImgProcSetting(grey);
    m_render->SetWindowPos({0, 0, 320, 240});
    Write(source.Next());
    ASSERT_TRUE(WaitPresented(1));
    m_render->EnablePostProc(1);
    Write(source.Next());
    ASSERT_TRUE(WaitPresented(2));
    const auto frames = m_host.Frames(kWindow);
    EXPECT_GT(ColourSpread(frames[0].bytes), 20.0) << "off: the pattern's colours";
    EXPECT_LT(ColourSpread(frames[1].bytes), 4.0) << "on: saturation 0 leaves grey";
}

TEST_F(RenderDecTest, EraseRequestDrawsTheLastPictureAgainAtTheNextSkippedFrame)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    const std::vector<uint8_t> skipped = Framed(0, kWidth, kHeight, 100);
    Write(skipped);
    m_render->OnEraseBk();
    Write(skipped);
    Write(source.Next());
    ASSERT_TRUE(WaitPresented(1));
    m_render->OnEraseBk();
    Write(skipped);
    ASSERT_TRUE(WaitPresented(2));
    Write(skipped);
    Write(source.Next());
    ASSERT_TRUE(WaitPresented(3));
    EXPECT_EQ(Presented(), 3u) << "no picture before the first decode, one redraw per request";
    const auto frames = m_host.Frames(kWindow);
    EXPECT_EQ(frames[1].bytes, frames[0].bytes);
}

TEST_F(RenderDecTest, SavePictureSavesOnlyADecodedPicture)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    const std::string early = m_dir / "early.bmp";
    EXPECT_EQ(m_render->SavePicture(early.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(early));

    Write(source.Next());
    ASSERT_TRUE(WaitPresented(1));
    const std::string shot = m_dir / "shot.bmp";
    EXPECT_EQ(m_render->SavePicture(shot.c_str()), 1);
    const std::string bytes = ReadAll(shot);
    ASSERT_EQ(bytes.size(), 54u + kWidth * kHeight * 3);
    EXPECT_EQ(bytes.substr(0, 2), "BM");

    m_render->EnableRend(0);
    const std::string off = m_dir / "off.bmp";
    EXPECT_EQ(m_render->SavePicture(off.c_str()), 1);
    EXPECT_FALSE(std::filesystem::exists(off)) << "drawing off saves nothing";
}

TEST_F(RenderDecTest, TestDropIntervalFromSetIniDropsAndIsLogged)
{
    WriteAll(m_settings, "[param]\nnum=3\n");
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    EXPECT_EQ(m_render->GetTestDropInterval(), 3u);
    EXPECT_EQ(m_sink.Count("[param] num=3"), 1u) << m_sink.Text();
    for (int i = 0; i < 10; ++i) {
        Write(source.Next());
        // Ten frames would fill the queue; keep it from dropping any.
        if (i == 4) {
            ASSERT_TRUE(WaitUntil([&] { return m_record.Size() == 4; }));
        }
    }
    ASSERT_TRUE(WaitUntil([&] { return m_record.Size() == 7; }));
    std::vector<int> fseq;
    for (const auto& f : m_record.Copy())
        fseq.push_back(f[1]);
    EXPECT_EQ(fseq, (std::vector<int>{0, 1, 3, 4, 6, 7, 9})) << "frames 3, 6 and 9 dropped";
    EXPECT_EQ(m_sink.Count("Test Lost Frame"), 3u);
}

TEST_F(RenderDecTest, WithoutSetIniNothingIsDropped)
{
    StartRender();
    EXPECT_EQ(m_render->GetTestDropInterval(), 0u);
    EXPECT_EQ(m_sink.Count("num="), 0u);
}

TEST_F(RenderDecTest, LostFramesAreLogged)
{
    Mpeg4FrameSource source(kWidth, kHeight);
    ASSERT_TRUE(source.Ok());
    StartRender();
    Write(source.Next());
    Write(source.Next());
    source.Next();
    Write(source.Next());
    ASSERT_TRUE(WaitPresented(3));
    EXPECT_EQ(m_sink.Count("Lost Frame LastKeyFSeq=1, LastFSeq=1,CurKeyFSeq=1, CurFSeq=3"), 1u)
        << m_sink.Text();
}

TEST_F(RenderDecTest, AWindowThatDoesNotExistStartsNothing)
{
    CVideoRenderDec render(&m_log, Clock::System(), m_settings);
    EXPECT_EQ(render.Start(99), 0);
    EXPECT_TRUE(render.IsStopped());
}

// A WMV9 frame that fails to decode resets the decoder: the deltas after it
// fail until the next key frame.
TEST_F(RenderDecTest, ACorruptedWmv9FrameResetsUntilTheNextKeyFrame)
{
    const std::string path = SharedSamplePath("timecode-short-wmv9.wmv");
    if (!std::filesystem::exists(path))
        GTEST_SKIP() << "shared sample data not found at " << path << " (../shared is absent)";
    SampleStream stream;
    std::string error;
    ASSERT_TRUE(stream.Load(path, &error)) << error;
    size_t secondKey = 0;
    for (size_t i = 1; i < stream.packets.size() && !secondKey; ++i)
        if (!stream.packets[i].empty() && stream.packets[i][0] == 'I')
            secondKey = i;
    ASSERT_GT(secondKey, 6u);

    VideoFrameHeadWriter head;
    head.StartEncoder(0, static_cast<uint32_t>(stream.width), static_cast<uint32_t>(stream.height));
    auto frame = [&](size_t i, bool corrupt = false) {
        const auto& packet = stream.packets[i];
        std::vector<uint8_t> f(VIDEO_FRAME_HEAD::kSize);
        head.Next(packet[0] == 'I').Write(f);
        f.insert(f.end(), packet.begin(), packet.end());
        if (corrupt)
            f[VIDEO_FRAME_HEAD::kSize] = 'X';
        return f;
    };

    StartRender();
    for (size_t i = 0; i < 3; ++i)
        Write(frame(i));
    ASSERT_TRUE(WaitPresented(3));
    Write(frame(3, true));
    Write(frame(4));
    Write(frame(5));
    Write(frame(secondKey));
    ASSERT_TRUE(WaitPresented(4));
    EXPECT_EQ(Presented(), 4u) << "the deltas after the bad frame are not drawn, the key frame is";
}

} // namespace
