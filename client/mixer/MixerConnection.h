#pragma once
#include "MixerBackend.h"
#include "MixerVolume.h"

#include <functional>

// What the volume classes share: one open mixer of their own (so each hears
// its own change events), the bound volume control and the sink. Log lines
// carry the owning class's prefix.
class MixerConnection
{
public:
    MixerConnection(const MixerContext& context, const char* logPrefix);
    ~MixerConnection();
    MixerConnection(const MixerConnection&) = delete;
    MixerConnection& operator=(const MixerConnection&) = delete;

    // False on a machine without mixer devices: such a machine gets no log.
    bool HasDevices();
    // Opens the mixer; change events go to onChange. Logs a refusal.
    bool Open(unsigned mixerId, std::function<void(uint32_t)> onChange);
    // The same without the log line; returns the mixer's result.
    int OpenQuietly(unsigned mixerId, std::function<void(uint32_t)> onChange);
    // Closes the mixer, logging a refusal; the object is unavailable afterwards.
    void Close();
    bool IsOpen() const { return m_open; }
    IMixerBackend* Backend() { return m_backend.get(); }

    // The first destination of the component type; false when there is none.
    bool FindDestination(uint32_t componentType, unsigned& index, MixerLine& line);
    // The line's first control of the type; false when it has none.
    bool FindControl(uint32_t lineId, uint32_t type, MixerControl& control);
    // Writes value to every channel and item of the control.
    int SetAll(const MixerControl& control, int32_t value);

    void Bind(const MixerControl& volume)
    {
        m_volume = volume;
        m_available = true;
    }
    bool IsAvailable() const { return m_available && m_open; }
    const MixerControl& Volume() const { return m_volume; }

    uint32_t GetVolumeStep() const;
    uint32_t GetMinVolume() const;
    uint32_t GetMaxVolume() const;
    uint32_t GetVolume();
    void SetVolume(uint32_t value);

    void SetSink(MixerVolumeSink sink, void* user);
    void* SinkUser() const { return m_user; }
    // A change of the bound control reaches the sink with the new volume.
    void NotifyVolumeChange(uint32_t controlId);

    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    MixerContext m_context;
    const char* m_prefix;
    std::unique_ptr<IMixerBackend> m_backend;
    bool m_open = false;
    bool m_available = false;
    MixerControl m_volume;
    MixerVolumeSink m_sink = nullptr;
    void* m_user = nullptr;
};
