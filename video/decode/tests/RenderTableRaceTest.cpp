#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MemoryWindowHost.h"
#include "RenderTestSupport.h"
#include "TempDir.h"
#include "VideoRenderManager.h"

namespace {

constexpr VideoWindowId kWindow = 1;

// What a record callback gets: the table it calls back into and its render.
struct RecordContext
{
    VideoRenderManager* table = nullptr;
    std::atomic<uint32_t> id{0};
    std::atomic<int> calls{0};
};

// A recorder that asks the table about its render while the render's thread
// waits for it: the call meets writers and Destroy on the table lock.
void CallsTheTable(void* user, unsigned char*, unsigned long)
{
    auto* context = static_cast<RecordContext*>(user);
    const uint32_t id = context->id.load();
    context->table->GetWidth(id);
    context->table->SetWindowPos(id, {0, 0, 32, 24});
    context->table->DrawTextAt(id, "rec", 2, 2);
    ++context->calls;
}

// Fails the run instead of hanging it when the table deadlocks.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              std::unique_lock lock(m_lock);
              if (!m_cv.wait_for(lock, limit, [this] { return m_done; })) {
                  std::fprintf(stderr, "render table deadlocked\n");
                  std::_Exit(1);
              }
          })
    {}
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_lock);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_cv;
    bool m_done = false;
    std::thread m_thread;
};

TEST(RenderTableRaceTest, DestroyRacingWritesAndARecorderThatCallsTheTable)
{
    MemoryWindowHost host;
    host.AddWindow(kWindow, {0, 0, 64, 48}, {false, false, 32});
    SetVideoWindowHost(&host);
    TempDir dir;
    ASSERT_TRUE(dir.Ok());

    Mpeg4FrameSource source(64, 48);
    ASSERT_TRUE(source.Ok());
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 10; ++i)
        frames.push_back(source.Next());

    Watchdog watchdog(std::chrono::seconds(90));
    // Outlives the table, whose teardown stops the render left to it.
    std::vector<std::unique_ptr<RecordContext>> contexts;
    {
        VideoRenderManager table(nullptr, Clock::System(), dir / "set.ini");
        constexpr size_t kSlots = 3;
        std::array<std::atomic<uint32_t>, kSlots> live{};
        std::atomic<bool> stop{false};
        std::atomic<long> writes{0};

        std::vector<std::thread> writers;
        for (int w = 0; w < 4; ++w)
            writers.emplace_back([&, w] {
                size_t k = static_cast<size_t>(w) * 3;
                while (!stop.load()) {
                    for (auto& slot : live) {
                        const auto& frame = frames[k++ % frames.size()];
                        table.Write(slot.load(), frame.data(), static_cast<uint32_t>(frame.size()));
                        ++writes;
                    }
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                }
            });

        for (int round = 0; round < 25; ++round) {
            for (auto& slot : live) {
                const uint32_t id = table.Create(kWindow);
                ASSERT_NE(id, 0u);
                auto context = std::make_unique<RecordContext>();
                context->table = &table;
                context->id = id;
                table.SetRecord(id, 1, context.get(), &CallsTheTable);
                contexts.push_back(std::move(context));
                slot = id;
            }
            table.EnablePostProc(round % 2);
            std::this_thread::sleep_for(std::chrono::milliseconds(15));
            // The ids stay in the slots: writers keep writing to renders
            // being destroyed and to ids that name none any more.
            for (auto& slot : live)
                table.Destroy(slot.load());
        }
        stop = true;
        for (auto& t : writers)
            t.join();

        int calls = 0;
        for (const auto& c : contexts)
            calls += c->calls.load();
        EXPECT_GT(calls, 0) << "the recorder was never called";
        EXPECT_GT(writes.load(), 0);
        // One render left to the table's teardown.
        const uint32_t last = table.Create(kWindow);
        ASSERT_NE(last, 0u);
        auto context = std::make_unique<RecordContext>();
        context->table = &table;
        context->id = last;
        table.SetRecord(last, 1, context.get(), &CallsTheTable);
        contexts.push_back(std::move(context));
        for (const auto& frame : frames)
            table.Write(last, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    SetVideoWindowHost(nullptr);
}

} // namespace
