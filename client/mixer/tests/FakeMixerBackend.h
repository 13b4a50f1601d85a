#pragma once
#include "MixerBackend.h"

#include <QObject>
#include <map>
#include <mutex>
#include <set>

// A scripted sound card shared by every mixer opened on it, as the volume
// classes each open their own.
class FakeMixerMachine
{
public:
    struct Control
    {
        MixerControl info;
        std::vector<int32_t> values;
        std::vector<MixerListItem> items;
        int refuseGet = 0; // non-zero: GetValues answers it
        int refuseSet = 0;
    };
    struct Line
    {
        MixerLine info;
        std::vector<Control> controls;
    };
    struct Destination
    {
        Line line;
        std::vector<Line> sources;
    };

    unsigned deviceCount = 1;
    int mapperResult = 0;
    unsigned mapperMixer = 0;
    int openResult = 0;
    int closeResult = 0;
    int sourceResult = 0;
    std::vector<Destination> destinations;

    // The control's current values, as the card holds them.
    std::vector<int32_t> Values(uint32_t controlId);
    void SetValues(uint32_t controlId, std::vector<int32_t> values);
    Control* Find(uint32_t controlId);
    // A change made elsewhere: every open mixer hears it on the thread that
    // opened it. Callable from any thread.
    void RaiseChange(uint32_t controlId);
    int OpenCount();

    // Every call the volume classes made that changed the card.
    std::vector<std::pair<uint32_t, std::vector<int32_t>>> writes;

    std::recursive_mutex lock;
    std::set<class FakeMixerBackend*> open;
};

class FakeMixerBackend : public IMixerBackend
{
public:
    explicit FakeMixerBackend(FakeMixerMachine& machine);
    ~FakeMixerBackend() override;

    unsigned GetDeviceCount() override;
    int GetWaveInMapperMixer(unsigned& mixerId) override;
    int Open(unsigned mixerId, ChangeHandler onChange) override;
    int Close() override;
    unsigned GetDestinationCount() override;
    int GetDestination(unsigned index, MixerLine& line) override;
    int GetSource(unsigned destination, unsigned source, MixerLine& line) override;
    int GetLineControls(uint32_t lineId, std::vector<MixerControl>& controls) override;
    int GetValues(const MixerControl& control, std::vector<int32_t>& values) override;
    int SetValues(const MixerControl& control, const std::vector<int32_t>& values) override;
    int GetListItems(const MixerControl& control, std::vector<MixerListItem>& items) override;

    void Deliver(uint32_t controlId);
    QObject* Context() { return &m_context; }

private:
    FakeMixerMachine& m_machine;
    QObject m_context;
    ChangeHandler m_onChange;
    bool m_open = false;
};

MixerContext FakeMixerContext(FakeMixerMachine& machine, Logger* log);

// A sound card as the usual one: speakers (volume 0..65535, mute, a list),
// wave-in with a volume, a capture switch and a record-source list over the
// sources "Line", "Microphone" and "CD".
namespace fakemixer {
inline constexpr uint32_t kSpeakersLine = 0;
inline constexpr uint32_t kWaveInLine = 1;
inline constexpr uint32_t kLineLine = 0x10000;
inline constexpr uint32_t kMicLine = 0x10001;
inline constexpr uint32_t kCdLine = 0x10002;
inline constexpr uint32_t kSpeakersVolume = 1;
inline constexpr uint32_t kSpeakersMute = 2;
inline constexpr uint32_t kSpeakersMixer = 3;
inline constexpr uint32_t kWaveInVolume = 10;
inline constexpr uint32_t kWaveInSwitch = 11;
inline constexpr uint32_t kWaveInList = 12;
inline constexpr uint32_t kLineVolume = 20;
inline constexpr uint32_t kMicVolume = 21;
inline constexpr uint32_t kCdVolume = 22;
void BuildUsualCard(FakeMixerMachine& machine);
} // namespace fakemixer
