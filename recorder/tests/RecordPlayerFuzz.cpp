// Plays arbitrary bytes as a recording on a manual clock that jumps to each
// record's due time: every stream merged and handed over, layout ops decoded,
// one seek to the middle on the way, until the play thread reports its end.
#include <atomic>
#include <cstdint>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>

#include "PlayerFakes.h"
#include "RecordPlayer.h"
#include "VcrLayoutOp.h"

namespace {
class FuzzLayout final : public IPlayLayout
{
public:
    CRecordPlayer* player = nullptr;
    int records = 0;

    bool CreatePanes(QObject*, bool) override { return true; }
    void DestroyPanes() override {}
    void Reset() override {}
    void SetWindowRect(const QRect&) override {}
    bool OnAudioRecord(const uint8_t* d, uint32_t n) override { return Seen(d, n, 8); }
    bool OnVideoRecord(const uint8_t* d, uint32_t n) override { return Seen(d, n, 4); }
    bool OnBoardRecord(const uint8_t* d, uint32_t n) override { return Seen(d, n, 0); }
    bool OnCommandRecord(const uint8_t* d, uint32_t n) override
    {
        VcrLayoutOp op;
        VcrLayoutOp::Decode({d, n}, op);
        return Seen(d, n, 1);
    }
    bool OnChatRecord(const uint8_t* d, uint32_t n) override { return Seen(d, n, 4); }

private:
    bool Seen(const uint8_t* data, uint32_t length, uint32_t prefix)
    {
        // Touch every byte handed over, so that a record reaching past its
        // buffer shows under the sanitizer.
        volatile uint8_t sum = 0;
        for (uint32_t i = 0; i < length; ++i)
            sum = static_cast<uint8_t>(sum + data[i]);
        if (++records == 3)
            player->SetCurTime(player->GetTotalTime() / 2);
        return length > prefix;
    }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    EnsureCoreApplication();
    static const int fd = memfd_create("vcr-play-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    for (size_t done = 0; done < size;) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    ManualClock clock;
    JumpingWaiter waiter(clock);
    FuzzLayout layout;
    EventOwner owner;
    CRecordPlayer player(layout, RecordPlayerEnv{&clock, &waiter, nullptr, {}});
    layout.player = &player;
    if (player.StartPlay(&owner, "/proc/self/fd/" + std::to_string(fd)) &&
        !owner.WaitForEvent(std::chrono::minutes(1)))
        __builtin_trap(); // the play thread never ended
    player.Stop();
    return 0;
}
