#include <chrono>
#include <cmath>
#include <csignal>
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <map>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

#include "Brisel.h"
#include "KVAudio.h"
#include "RecorderTestSupport.h"
#include "VcrLayoutOp.h"
#include "VcrTestSupport.h"

// A child records through the exports until it is killed: either right at a
// chosen write of the recording (so that runs reach every step of a block's
// append) or at a random time.
namespace {
struct KillPlan
{
    bool armed = false;
    int64_t writesLeft = 0; // 0: not counting; SIGKILL instead of the write that brings it to 0
    bool tear = false;      // part of a large write first, as a kill inside it would leave
    uint32_t tearSeed = 0;
};
KillPlan g_plan;
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
} // namespace

extern "C" ssize_t pwrite(int fd, const void* buf, size_t count, off_t offset)
{
    static const auto real = reinterpret_cast<PwriteFn>(dlsym(RTLD_NEXT, "pwrite"));
    if (g_plan.armed && g_plan.writesLeft > 0 && --g_plan.writesLeft == 0) {
        if (g_plan.tear && count > 4096)
            real(fd, buf, g_plan.tearSeed % count, offset);
        raise(SIGKILL);
    }
    return real(fd, buf, count, offset);
}

// Durability against power loss is not under test; skipping the flush keeps runs short.
extern "C" int fdatasync(int fd)
{
    using Fn = int (*)(int);
    static const auto real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fdatasync"));
    return g_plan.armed ? 0 : real(fd);
}

namespace {
constexpr uint32_t kSources = 4;

std::vector<std::vector<uint8_t>> TonePackets()
{
    WAVEFORMATEX pcm{1, 1, 16000, 32000, 2, 16, 0};
    void* handle = KVAudio_Processer_Create(pcm);
    int codec = 7; // G.722.1 at 32 kbit/s
    if (KVAudio_Processer_SetParam(handle, 10, &codec) != 1)
        KVAudio_Processer_Destroy(handle);
    std::vector<std::vector<uint8_t>> packets;
    size_t phase = 0;
    for (int round = 0; handle && round < 200 && packets.size() < 50; ++round) {
        std::vector<int16_t> block(320);
        for (auto& s : block)
            s = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440 * static_cast<double>(phase++) / 16000));
        std::vector<uint8_t> out(4032);
        AUDIO_STREAM_HEAD head;
        head.pcm = reinterpret_cast<uint8_t*>(block.data());
        head.pcmBytes = 640;
        head.out = out.data();
        head.outCapacity = static_cast<uint32_t>(out.size());
        if (KVAudio_Processer_Process(handle, head) == 1 && head.outLength > 0) {
            out.resize(head.outLength);
            packets.push_back(out);
        }
    }
    KVAudio_Processer_Destroy(handle);
    return packets;
}

std::vector<uint8_t> VideoFrame(uint32_t i)
{
    return Concat(Le32Bytes({i}), Pattern(i, 1500 + i % 3000));
}

[[noreturn]] void RunChild(const std::string& folder, const std::vector<std::vector<uint8_t>>& packets,
                           int out, const KillPlan& plan)
{
    g_plan.armed = true;
    if (BSR_StartRecord("crash", folder.c_str()) != 1)
        _exit(2);
    g_plan = plan;
    uint32_t op = 0;
    for (uint32_t i = 0; i < 200000; ++i) {
        auto packet = packets[i % packets.size()];
        if (BSR_WriteAudioData(packet.data(), int(packet.size()), int(1 + i % kSources), i / kSources) != 1)
            _exit(3);
        if (i % 8 == 0) {
            auto frame = VideoFrame(i / 8);
            if (BSR_WriteVideoData(frame.data(), int(frame.size()), int(1 + (i / 8) % 2)) != 1)
                _exit(4);
        }
        if (i % 40 == 0) {
            if (BSR_AddVideo(int(op)) != 1)
                _exit(5);
            if (write(out, &op, sizeof op) != sizeof op)
                _exit(6);
            ++op;
        }
        usleep(1000);
    }
    _exit(0);
}

TEST(BriselCrashTest, RecordingKilledAnywhereStaysWholeUpToItsLastIndexedBlock)
{
    const auto packets = TonePackets();
    ASSERT_FALSE(packets.empty());
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    using Clock = std::chrono::steady_clock;

    for (int run = 0; run < 6; ++run) {
        TempDir dir;
        KillPlan plan;
        plan.armed = true;
        const bool atWrite = run % 2 == 0;
        plan.writesLeft = atWrite ? 1 + rng() % 100 : 0;
        plan.tear = rng() % 2;
        plan.tearSeed = rng();
        // Runs that die at a write are cut off at 5 s should that write not come;
        // the others live long enough for the flusher to have written layout ops.
        const auto limit = std::chrono::milliseconds(atWrite ? 5000 : 2600 + rng() % 2400);

        int pipeFd[2];
        ASSERT_EQ(pipe(pipeFd), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(pipeFd[0]);
            RunChild(dir.File(""), packets, pipeFd[1], plan);
        }
        close(pipeFd[1]);
        const auto start = Clock::now();
        std::map<uint32_t, Clock::time_point> opSeen;
        auto killedAt = Clock::time_point::max();
        for (;;) {
            const auto now = Clock::now();
            if (now - start >= limit && killedAt == Clock::time_point::max()) {
                kill(pid, SIGKILL);
                killedAt = now;
            }
            pollfd p{pipeFd[0], POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                uint32_t op;
                const ssize_t n = read(pipeFd[0], &op, sizeof op);
                if (n == 0)
                    break;
                if (n == sizeof op)
                    opSeen[op] = Clock::now();
            }
        }
        close(pipeFd[0]);
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own with status " << status;
        killedAt = std::min(killedAt, Clock::now());

        std::string path;
        for (const auto& e : std::filesystem::directory_iterator(dir.File("")))
            path = e.path().string();
        SCOPED_TRACE("run " + std::to_string(run) + (atWrite ? " at a write" : " at a time") + ", " +
                     std::to_string(opSeen.size()) + " ops written");
        CVcrFileReader reader;
        ASSERT_TRUE(reader.Open(path)) << reader.ErrorText();
        ASSERT_FALSE(reader.Damaged()) << reader.DamageText();
        const uint32_t duration = reader.Header().duration;

        std::vector<ReadRecord> audio, video, ops;
        ASSERT_TRUE(ReadStream(reader, VCR_STREAM_AUDIO, audio)) << "every indexed audio block is whole";
        ASSERT_TRUE(ReadStream(reader, VCR_STREAM_VIDEO, video));
        ASSERT_TRUE(ReadStream(reader, VCR_STREAM_COMMAND, ops));
        for (const auto* records : {&audio, &video, &ops}) {
            for (const ReadRecord& r : *records)
                ASSERT_LE(r.time, duration) << "an indexed record beyond the duration";
        }
        for (uint32_t i = 0; i < audio.size(); ++i) {
            ASSERT_EQ(U32At(audio[i].bytes, 0), 1 + i % kSources);
            ASSERT_EQ(U32At(audio[i].bytes, 4), i / kSources);
            ASSERT_EQ(std::vector<uint8_t>(audio[i].bytes.begin() + 8, audio[i].bytes.end()),
                      packets[i % packets.size()]);
        }
        for (uint32_t i = 0; i < video.size(); ++i) {
            ASSERT_EQ(U32At(video[i].bytes, 0), 1 + i % 2);
            ASSERT_EQ(std::vector<uint8_t>(video[i].bytes.begin() + 4, video[i].bytes.end()), VideoFrame(i));
        }
        for (uint32_t i = 0; i < ops.size(); ++i)
            ASSERT_EQ(ops[i].bytes, Concat({VCR_CMD_ADDVIDEO}, Le32Bytes({i})));
        // The flusher queues a buffer a second old once a second: an op two
        // seconds old (and some slack for a loaded machine) is on disk.
        for (const auto& [op, seen] : opSeen) {
            if (killedAt - seen > std::chrono::milliseconds(2500))
                ASSERT_LT(op, ops.size()) << "layout op " << op << " was lost";
        }
    }
}
} // namespace
