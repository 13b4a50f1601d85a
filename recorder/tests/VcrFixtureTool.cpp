// Records a small conference through the recorder exports, in real time, for
// the player's end-to-end tests and the conversion benchmark:
//   vcr_fixture <folder> <milliseconds> [wall mode]
// or damages a recording as a file cut short leaves it:
//   vcr_fixture --cut <recording> <milliseconds>
// cuts the file 90 % of the way into the audio block that holds the time and
// prints that block's time and the time of its last whole record.
// Two audio sources (440 Hz as source 1, 660 Hz as source 2) encoded by the
// audio library's processor; the test-pattern camera's MPEG-4 frames as videos
// 1 and 2 (with a wall mode: as videos 1 to 4, shown on the whole wall in that
// mode with the whiteboard and the chat off, as the full client records its
// layout); the layout ops that add them; a whiteboard page with an embedded
// picture; a chat line every 500 ms ("line N" in alternating colours). Prints
// the recording's path once it is closed. Killed midway, the file stays
// playable up to what was flushed.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "Brisel.h"
#include "KVAudio.h"
#include "VcrFileReader.h"
#include "VcrRecord.h"
#include "VideoExports.h"

namespace {
class Out
{
public:
    Out& u8(uint8_t v)
    {
        b.push_back(v);
        return *this;
    }
    Out& u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
    Out& u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
    Out& bytes(const std::vector<uint8_t>& v)
    {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    std::vector<uint8_t> b;
};

int g_videos = 2;

int32_t OnFrame(void*, unsigned char* frame, unsigned long length, unsigned char)
{
    for (int id = 1; id <= g_videos; ++id)
        BSR_WriteVideoData(frame, int(length), id);
    return int32_t(length);
}

struct ToneSource
{
    ToneSource(uint32_t id, double hz) : id(id), hz(hz)
    {
        WAVEFORMATEX pcm{1, 1, 16000, 32000, 2, 16, 0};
        handle = KVAudio_Processer_Create(pcm);
        int codec = 7; // G.722.1 at 32 kbit/s
        KVAudio_Processer_SetParam(handle, 10, &codec);
    }
    ~ToneSource() { KVAudio_Processer_Destroy(handle); }

    void Block()
    {
        std::vector<int16_t> block(320);
        for (auto& s : block)
            s = int16_t(9000 * std::sin(2 * M_PI * hz * double(phase++) / 16000));
        std::vector<uint8_t> out(4032);
        AUDIO_STREAM_HEAD head;
        head.pcm = reinterpret_cast<uint8_t*>(block.data());
        head.pcmBytes = 640;
        head.out = out.data();
        head.outCapacity = uint32_t(out.size());
        if (KVAudio_Processer_Process(handle, head) == 1 && head.outLength > 0)
            BSR_WriteAudioData(out.data(), int(head.outLength), int(id), sequence++);
    }

    uint32_t id;
    double hz;
    void* handle = nullptr;
    uint64_t phase = 0;
    uint32_t sequence = 0;
};

std::string WriteSlide(const std::string& folder)
{
    QImage slide(300, 200, QImage::Format_RGB32);
    slide.fill(QColor(250, 250, 244));
    QPainter p(&slide);
    p.fillRect(QRect(0, 0, 300, 40), QColor(40, 90, 200));
    p.fillRect(QRect(20, 80, 120, 90), QColor(230, 160, 30));
    p.end();
    const std::string path = folder + "/slide.png";
    slide.save(QString::fromStdString(path), "PNG");
    return path;
}

void WriteWhiteboard(const std::string& slide)
{
    BSR_WriteFile(slide.c_str(), 1, 0);
    // A 600 x 400 page "Slide" with one sub-page, its picture the file (1, 0).
    std::vector<uint8_t> page = Out().u8(2).u32(1).u32(600).u32(400).u8(1).u8(0).u16(0).u8(5).u8(0).u8(0).b;
    for (char c : std::string("Slide"))
        page.push_back(uint8_t(c));
    BSR_WriteBoardData(page.data(), int(page.size()));
    // A filled rectangle over the picture (object type 4, id 1).
    const std::vector<uint8_t> rect = Out().u32(0x004F53D9).u8(0).u32(300).u32(200).u32(500).u32(300).b;
    const std::vector<uint8_t> object = Out().u8(0).u8(4).u32(1).u16(uint16_t(rect.size())).bytes(rect).b;
    const std::vector<uint8_t> op = Out().u8(1).u32(1).u16(uint16_t(object.size())).bytes(object).b;
    std::vector<uint8_t> data = Out().u8(1).u32(1).u16(uint16_t(op.size())).bytes(op).b;
    BSR_WriteBoardData(data.data(), int(data.size()));
}
int Cut(const std::string& path, uint32_t time)
{
    CVcrFileReader reader;
    if (!reader.Open(path)) {
        std::fprintf(stderr, "%s\n", reader.ErrorText().c_str());
        return 3;
    }
    const std::vector<VCRBLOCKENTRY> audio = reader.StreamBlocks(VCR_STREAM_AUDIO);
    const VCRBLOCKENTRY* block = nullptr;
    for (const VCRBLOCKENTRY& entry : audio) {
        if (entry.blockTime <= time)
            block = &entry;
    }
    std::vector<uint8_t> bytes;
    if (!block || !reader.ReadBlock(*block, bytes) || bytes.size() != block->length) {
        std::fprintf(stderr, "no whole audio block holds %u ms\n", time);
        return 4;
    }
    const uint32_t kept = block->length / 10 * 9;
    CVcrRecordWalker walker(bytes.data(), kept);
    VcrRecordView record;
    uint32_t last = block->blockTime;
    while (walker.Next(record))
        last = record.time;
    reader.Close();
    if (::truncate(path.c_str(), off_t{block->offset} + kept) != 0) {
        std::perror(path.c_str());
        return 5;
    }
    std::printf("%u %u\n", block->blockTime, last);
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3 || (std::string(argv[1]) == "--cut" && argc < 4)) {
        std::fprintf(stderr, "usage: vcr_fixture <folder> <milliseconds> [wall mode]\n"
                             "       vcr_fixture --cut <recording> <milliseconds>\n");
        return 2;
    }
    if (std::string(argv[1]) == "--cut")
        return Cut(argv[2], uint32_t(std::stoul(argv[3])));
    // A tool without windows: it only paints the slide.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const std::string folder = argv[1];
    const auto length = std::chrono::milliseconds(std::stoi(argv[2]));
    // The recording's own time runs from here: timed from later (after the
    // camera, which a loaded machine may take seconds to open), the file would
    // hold more than was asked for.
    const auto start = std::chrono::steady_clock::now();
    if (BSR_StartRecord("fixture", folder.c_str()) != 1)
        return 3;
    BSR_AddAudio(1);
    BSR_AddAudio(2);
    if (argc > 3)
        g_videos = 4;
    for (int id = 1; id <= g_videos; ++id)
        BSR_AddVideo(id);
    WriteWhiteboard(WriteSlide(folder));
    if (argc > 3) {
        BSR_SplitVideoWnd(std::stoi(argv[3]));
        BSR_ShowVideoWnd(1);
        BSR_ShowBoardWnd(0);
        BSR_ShowChatWnd(0);
    }

    VIDEO_CAPENC_PARAM param;
    param.unDevice = int32_t(VIDEO_CapDS_GetDevicesCount()) - 1; // the test-pattern camera
    param.unFormat = 1 * 18;                                     // I420, 176 x 144
    param.nWidth = 176;
    param.nHeight = 144;
    param.unEncoder = 1; // MPEG-4
    param.nFrameRate = 15;
    param.nQualityLevel = 80;
    param.nBitRate = 512000;
    param.nKeyFrameInterval = 30;
    void* camera = VIDEO_CapDS_Create(param, nullptr, &OnFrame);
    if (!camera)
        return 4;
    VIDEO_CapDS_EnableDataCallback(camera, 1);

    ToneSource low(1, 440), high(2, 660);
    int chat = 0;
    // The tones start once the camera is open rather than in a burst making up
    // for the time it took.
    for (auto next = std::chrono::steady_clock::now(); next - start < length;
         next += std::chrono::milliseconds(20)) {
        std::this_thread::sleep_until(next);
        low.Block();
        high.Block();
        if (next - start >= chat * std::chrono::milliseconds(500)) {
            const std::string line = "line " + std::to_string(chat) + "\n";
            BSR_WriteChatData(line.c_str(), chat % 2 ? 0x00FF0000 : 0x000000FF);
            ++chat;
        }
    }
    VIDEO_CapDS_Destroy(camera);
    BSR_StopRecord();
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        if (e.path().extension() == ".vcr")
            std::printf("%s\n", e.path().c_str());
    }
    return 0;
}
