#pragma once
#include <cstdint>
#include <functional>

class IAvManager;
class Logger;
struct ClientSettings;
struct DeviceSettings;

// Shows a language-pack text (by id) as an information message that closes
// by itself after `timeoutMs`.
using InfoMessageFn = std::function<void(uint32_t stringId, int timeoutMs)>;

// How the audio settings reach the audio/video manager: device starts, the
// start-up order, and the two ways a changed set of values is applied (the
// local page's OK and a received apply record). Each changed value is stored
// in the settings before its call is made; an unchanged one makes no call.
class CAudioConfig
{
public:
    static constexpr int kMessageMs = 5000;
    static constexpr uint32_t kLevelCount = 4;

    CAudioConfig(IAvManager& av, ClientSettings& settings, InfoMessageFn message, Logger* log = nullptr);

    // 1 when the capture device started (then the format is checked and its
    // codec set); a failure shows its message.
    int StartCapture();
    void StartPlayback();
    // Every audio setting in start-up order; answers has-audio.
    int StartAudio();

    // The number of FEC modes of this client's processor.
    int FecModeCount();
    // With automatic FEC the stored level follows what adaptation reached,
    // once StartAudio has handed the processor the stored level: before that
    // the processor's level is its own default, not a level reached.
    void TakeLiveFecLevel();

    // The local page's OK: `wanted` holds the page's values; `hasAudio` is the
    // own participant entry's. Answers has-audio.
    int ApplyLocal(const DeviceSettings& wanted, int hasAudio);
    // The audio block of a received apply record. A value outside its range
    // keeps the current setting. Answers has-audio.
    int ApplyAudioBlock(const DeviceSettings& received, int hasAudio);

    IAvManager& Av() const { return m_av; }

private:
    void SetParam(int id, uint32_t value);
    // `received` with every field outside its range replaced by the setting.
    DeviceSettings Checked(const DeviceSettings& received);

    IAvManager& m_av;
    ClientSettings& m_settings;
    InfoMessageFn m_message;
    Logger* m_log;
    bool m_audioStarted = false;
};
