#pragma once
#include "MixerBackend.h"

#include <map>

class QSocketNotifier;
typedef struct _snd_mixer snd_mixer_t;
typedef struct _snd_mixer_elem snd_mixer_elem_t;

// The "default" card's simple mixer: speakers are the playback element
// "Master" (else the first with a playback volume) with its playback switch as
// mute; wave-in is the "Capture" element; its source lines are the other
// elements with a capture volume. The record-source list is the enumerated
// element "Input Source", or else the group of exclusive capture switches into
// which ALSA's simple mixer turns a card's "Capture Source" selector. Change events arrive through the
// mixer's poll descriptors on the thread that opened it, which runs a Qt event loop.
class AlsaMixerBackend : public IMixerBackend
{
public:
    explicit AlsaMixerBackend(const char* device = "default");
    ~AlsaMixerBackend() override;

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

private:
    // Control ids: the element's slot times 8 plus the kind.
    enum Kind : uint32_t
    {
        kPlaybackVolume = 1,
        kPlaybackMute = 2,
        kCaptureVolume = 3,
        kCaptureSwitch = 4,
        kSourceList = 5,
        kExclusiveList = 6, // one id for the whole group: slot 0
    };
    struct Element
    {
        snd_mixer_elem_t* elem = nullptr; // null once the card removed it
        std::string name;
    };

    void BuildModel();
    std::vector<MixerControl> ControlsOf(int slot, bool playback, bool withList);
    bool DescribeControl(uint32_t controlId, MixerControl& control);
    int ReadValues(uint32_t controlId, std::vector<int32_t>& values);
    bool UsesSlot(uint32_t controlId, size_t slot) const;
    void OnElementEvent(snd_mixer_elem_t* elem, unsigned mask);
    void HandleEvents();
    // Takes in the events waiting on the mixer, so that reads see what
    // another program or another element's write changed; their reports
    // follow from the event loop.
    void Refresh();
    void Dispatch();
    static int ElementCallback(snd_mixer_elem_t* elem, unsigned mask);

    std::string m_device;
    snd_mixer_t* m_mixer = nullptr;
    ChangeHandler m_onChange;
    std::vector<QSocketNotifier*> m_notifiers;
    std::vector<Element> m_elements;
    int m_speakers = -1;
    int m_capture = -1;
    int m_sourceList = -1;
    std::vector<int> m_sources;
    // Elements whose capture switches exclude each other: ALSA's form of a
    // card's "Capture Source" selector, one element per item.
    std::vector<int> m_exclusive;
    // Last values seen per control, so that an element event reports only the
    // controls whose values moved.
    std::map<uint32_t, std::vector<int32_t>> m_seen;
    std::vector<uint32_t> m_changed;
};
