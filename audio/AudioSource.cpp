#include "AudioSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Logger.h"

namespace {
constexpr uint32_t kThresholdPeriodMs = 5000;
constexpr uint32_t kDriftPeriodMs = 5000;
constexpr uint32_t kSlotPeriodMs = 1000;
constexpr int kDriftChecks = 5;
constexpr uint32_t kDriftQueue = 10;
constexpr uint32_t kKeptAfterTrim = 5;
constexpr uint32_t kDecodeBytes = 4096;
// The ordering window of the jitter queue: twice its buffers.
constexpr uint32_t kReorderWindow = 2 * AudioSource::kQueueBuffers;
// With FEC, playing starts once this many blocks of the reader's length are decoded.
constexpr size_t kFecStartBlocks = 5;

void AddSaturated(uint8_t& field, uint32_t amount)
{
    field = static_cast<uint8_t>(std::min<uint32_t>(255u, field + amount));
}

void RaiseTo(uint8_t& field, uint32_t value)
{
    field = static_cast<uint8_t>(std::max<uint32_t>(field, std::min<uint32_t>(value, 255u)));
}
} // namespace

AudioSource::AudioSource(const WAVEFORMATEX& outputFormat, Logger* log, const Clock& clock)
    : BufferQueue(kQueueBuffers, 0), m_log(log), m_clock(clock), m_staging(kStagingBytes),
      m_outputFormat(outputFormat), m_decoded(kDecodeBytes)
{
    const uint32_t now = m_clock.TickMs();
    m_thresholdTime = m_driftTime = m_slotTime = m_lastArrival = now;
}

AudioSource::~AudioSource() = default;

void AudioSource::ResetChain()
{
    m_decoder.reset();
    if (m_fecDecoder)
        m_fecDecoder->Flush();
    m_fecDecoder.reset();
    m_fecIn.reset();
    m_fecOut.reset();
    m_converter.reset();
    m_hasStream = false;
    m_head = 0;
    m_fecK = m_fecN = m_fecX = 0;
    m_fecPacketSize = 0;
    m_lastPopCount = 0;
}

bool AudioSource::BuildChain(uint8_t head)
{
    m_head = head;
    m_hasStream = true;
    m_staged = 0;
    const AUDIO_PACKET_HEAD packetHead{head};
    auto decoder = std::make_unique<AudioCodec>(m_log);
    if (!decoder->OpenById(packetHead.CodecId(), false, m_decoderFormat))
        return false;
    m_decoder = std::move(decoder);
    const uint32_t decoderRate = m_decoderFormat.nSamplesPerSec;
    const uint32_t outputRate = m_outputFormat.nSamplesPerSec;
    if (decoderRate != outputRate) {
        if (!RateConverter::Supported(decoderRate, outputRate))
            return false;
        m_converter = std::make_unique<RateConverter>(decoderRate, outputRate, 1);
        if (m_log)
            m_log->Print(3, "需要开启转换器,音频解码后的格式与播放器所用的格式不同 \n");
    }
    m_fecX = packetHead.FecMultiplier();
    if (m_fecX != 0) {
        const int row = FindCodecRow(packetHead.CodecId());
        m_fecPacketSize = FEC_PACKET_HEAD::kSize + static_cast<uint32_t>(m_fecX) * CodecRow(row).encodedBytes;
        m_fecDecoder = std::make_unique<FecDecoder>(kFecWindow);
        m_fecIn = std::make_unique<FecPacket>(m_fecPacketSize - FEC_PACKET_HEAD::kSize);
        m_fecOut = std::make_unique<FecPacket>(m_fecPacketSize - FEC_PACKET_HEAD::kSize);
    }
    return true;
}

void AudioSource::ClearStatistics()
{
    for (RecvStatSlot& slot : m_slots)
        slot = RecvStatSlot{};
    m_slot = 0;
    m_slotTime = m_clock.TickMs();
}

int AudioSource::Write(uint32_t sequence, const uint8_t* packet, uint32_t length)
{
    // An empty packet has no head byte to read.
    if (packet == nullptr || length == 0)
        return 0;
    std::lock_guard lock(m_lock);
    const uint8_t head = packet[0];
    if (!m_hasStream || head != m_head) {
        Reset();
        ResetChain();
        m_playing = false;
        if (!BuildChain(head)) {
            ResetChain();
            return 0;
        }
        const uint32_t now = m_clock.TickMs();
        m_lastArrival = m_thresholdTime = now;
        m_playedSequence = 0;
        m_lastSequence = sequence;
        ClearStatistics();
        m_hasFecSequence = false;
        m_fecSequence = 0;
    }
    if (!OnPacket(sequence))
        return 0;
    if (m_fecX == 0)
        return Insert(sequence, packet + 1, length - 1);
    return InsertFec(packet + 1, length - 1);
}

bool AudioSource::OnPacket(uint32_t sequence)
{
    if (sequence == m_lastSequence)
        return false;
    const uint32_t now = m_clock.TickMs();
    RecvStatSlot& slot = Slot();
    const uint32_t gap = static_cast<uint32_t>(std::max(0, TickDiff(now, m_lastArrival)));
    slot.gapSum += gap;
    slot.maxGap = std::max(slot.maxGap, gap);
    m_lastArrival = now;

    const int32_t d = static_cast<int32_t>(sequence - m_lastSequence - 1);
    if (d < 0) {
        const uint32_t depth = m_lastSequence - sequence;
        if (m_log)
            m_log->Print(3, "Received Jiltter AudioPacket = %d,CurSeqnumber = %u,LastSeqnumber = %u\n",
                         static_cast<int>(depth), sequence, m_lastSequence);
        if (depth <= kReorderWindow) {
            // Late or reordered: it fills a gap counted as lost, and the last
            // sequence stays where it is so the packets after it are not lost again.
            m_maxReorder = std::max(m_maxReorder, depth);
            if (slot.lost > 0)
                --slot.lost;
        } else {
            // Further back than any queue reorders: the sender started counting again.
            m_lastSequence = sequence;
        }
    } else {
        if (d > 0) {
            AddSaturated(slot.lost, static_cast<uint32_t>(d));
            RaiseTo(slot.worstBurst, static_cast<uint32_t>(d));
            if (m_log)
                m_log->Print(2, "\nNET Recv Lost %d oldSeq = %2d ,newSeq = %2d", d,
                             static_cast<int>(m_lastSequence), static_cast<int>(sequence));
        }
        m_lastSequence = sequence;
    }
    AddSaturated(slot.received, 1);

    if (TickDiff(now, m_thresholdTime) >= static_cast<int32_t>(kThresholdPeriodMs)) {
        const double scaled = static_cast<double>(m_maxReorder) * 2.5;
        m_threshold = static_cast<int>(std::clamp(scaled, 5.0, 50.0));
        m_maxReorder = 0;
        m_thresholdTime = now;
    }

    if (TickDiff(now, m_driftTime) <= static_cast<int32_t>(kDriftPeriodMs))
        return true;
    uint32_t lowest = 65535;
    for (const RecvStatSlot& s : m_slots)
        if (s.received > 0)
            lowest = std::min<uint32_t>(lowest, s.minQueue);
    const bool deep = lowest > kDriftQueue && (!m_fecDecoder || lowest > static_cast<uint32_t>(m_fecN));
    m_driftCounter = deep ? m_driftCounter + 1 : 0;
    if (m_driftCounter > kDriftChecks) {
        TrimDelay(lowest);
        m_driftCounter = 0;
    }
    m_driftTime = now;
    return true;
}

void AudioSource::TrimDelay(uint32_t lowestQueue)
{
    int dropped = 0;
    if (!m_fecDecoder) {
        const uint32_t queued = GetFullCount();
        if (queued > lowestQueue && queued > kKeptAfterTrim) {
            dropped = static_cast<int>(queued - kKeptAfterTrim);
            DropFull(queued - kKeptAfterTrim, 0);
        }
    } else if (m_fecOut) {
        size_t previous = m_fecDecoder->Pop(*m_fecOut);
        if (previous > lowestQueue) {
            for (uint32_t i = 0; i < lowestQueue && previous >= kKeptAfterTrim + 1; ++i) {
                previous = m_fecDecoder->Pop(*m_fecOut);
                if (previous == 0)
                    break;
                ++dropped;
            }
        }
    }
    if (m_log)
        m_log->Print(2, "\r\n clear play buf : %d", dropped);
}

int AudioSource::Insert(uint32_t sequence, const uint8_t* payload, uint32_t length)
{
    DataBuffer* buffer = GetFree(0);
    if (buffer == nullptr) {
        const uint32_t quarter = GetFullCount() / 4;
        if (m_log)
            m_log->Print(3, "\n AudioSource::Insert Clear busyBuffer %d", static_cast<int>(quarter));
        if (quarter > 0)
            DropFull(quarter, 0);
        buffer = GetFree(0);
        if (buffer == nullptr)
            return 0;
    }
    if (!buffer->Assign(payload, length)) {
        PutFree(buffer);
        return 0;
    }
    buffer->SetTag(sequence);
    if (!PutFullOrdered(buffer))
        return 0;
    if (!m_playing && GetFillPercent() >= static_cast<uint32_t>(m_threshold))
        m_playing = true;
    return 1;
}

int AudioSource::InsertFec(const uint8_t* payload, uint32_t length)
{
    const uint32_t size = m_fecPacketSize;
    if (length < size)
        return -1;
    const uint32_t count = length / size;
    // The data packet leads the audio packet; the parity behind it belongs to
    // earlier groups, so it goes in first.
    for (uint32_t n = 1; n <= count; ++n) {
        const uint32_t i = n % count;
        std::memcpy(m_fecIn->Data(), payload + static_cast<size_t>(i) * size, size);
        m_fecIn->SetPayloadLength(size - FEC_PACKET_HEAD::kSize);
        const FEC_PACKET_HEAD head = m_fecIn->Header();
        // A packet with a broken header cannot tell the group shape.
        if (!head.IsValid())
            continue;
        if (!CheckFecGroup(head))
            return 0;
        m_fecDecoder->Insert(m_fecIn.get());
    }
    return 1;
}

bool AudioSource::CheckFecGroup(const FEC_PACKET_HEAD& head)
{
    if (m_fecK == 0 && m_fecN == 0) {
        m_fecK = head.K();
        m_fecN = head.N();
        return true;
    }
    if (head.K() == m_fecK && head.N() == m_fecN)
        return true;
    m_fecDecoder->Flush();
    m_fecDecoder = std::make_unique<FecDecoder>(kFecWindow);
    m_fecK = head.K();
    m_fecN = head.N();
    return m_fecDecoder != nullptr;
}

size_t AudioSource::DecodeFrame(const uint8_t* frame, uint32_t length)
{
    const uint32_t bytes = m_decoder->Decode(frame, length, m_decoded.data(), kDecodeBytes);
    if (bytes == 0)
        return 0;
    const uint8_t* pcm = m_decoded.data();
    size_t pcmBytes = bytes & ~1u;
    if (m_converter) {
        size_t converted = 0;
        m_converter->Convert(reinterpret_cast<const int16_t*>(m_decoded.data()), bytes / 2, m_converted,
                             converted);
        pcm = reinterpret_cast<const uint8_t*>(m_converted.data());
        pcmBytes = converted * 2;
    }
    // A resampler still filling its history yields nothing; an empty vector has no buffer to copy from.
    if (pcmBytes == 0)
        return 0;
    if (m_staging.size() < m_staged + pcmBytes)
        m_staging.resize(m_staged + pcmBytes);
    std::memcpy(m_staging.data() + m_staged, pcm, pcmBytes);
    m_staged += pcmBytes;
    return pcmBytes;
}

void AudioSource::NoteQueue(uint32_t count)
{
    RecvStatSlot& slot = Slot();
    slot.minQueue = static_cast<uint8_t>(std::min<uint32_t>(slot.minQueue, std::min(count, 255u)));
    RaiseTo(slot.maxQueue, count);
}

bool AudioSource::DecodeOne()
{
    DataBuffer* buffer = GetFull(0);
    if (buffer == nullptr)
        return false;
    size_t produced = 0;
    if (buffer->GetLength() > 0)
        produced = DecodeFrame(buffer->GetData(), buffer->GetLength());
    m_playedSequence = buffer->GetTag();
    PutFree(buffer);
    NoteQueue(GetFullCount());
    return produced > 0;
}

bool AudioSource::DecodeFecBlock()
{
    if (!m_decoder || !m_fecDecoder || !m_fecOut)
        return false;
    const size_t held = m_fecDecoder->Pop(*m_fecOut);
    if (held == 0)
        return false;
    const FEC_PACKET_HEAD head = m_fecOut->Header();
    const uint32_t played = static_cast<uint32_t>(head.Group()) * static_cast<uint32_t>(m_fecK) +
                            static_cast<uint32_t>(head.Index());
    const uint32_t frameBytes = m_fecOut->PayloadLength() / static_cast<uint32_t>(m_fecX);
    size_t produced = 0;
    if (frameBytes > 0)
        for (int i = 0; i < m_fecX; ++i)
            produced += DecodeFrame(m_fecOut->Payload() + static_cast<size_t>(i) * frameBytes, frameBytes);
    if (!m_hasFecSequence) {
        m_hasFecSequence = true;
        m_fecSequence = played;
    }
    if (played > m_fecSequence + 1) {
        const uint32_t gap = played - m_fecSequence - 1;
        RecvStatSlot& slot = Slot();
        AddSaturated(slot.fecLost, gap);
        RaiseTo(slot.worstFecBurst, gap);
        if (m_log)
            m_log->Print(2, "\nFEC Lost %2d oldSeq = %6d ,newSeq = %6d", static_cast<int>(gap),
                         static_cast<int>(m_fecSequence), static_cast<int>(played));
    }
    NoteQueue(static_cast<uint32_t>(held));
    m_lastPopCount = held;
    m_fecSequence = played;
    m_playedSequence = played;
    AddSaturated(Slot().fecDelivered, 1);
    return produced > 0;
}

size_t AudioSource::TakeStaged(uint8_t* out, size_t wanted)
{
    const size_t n = std::min(wanted, m_staged);
    std::memcpy(out, m_staging.data(), n);
    std::memmove(m_staging.data(), m_staging.data() + n, m_staged - n);
    m_staged -= n;
    return n;
}

uint32_t AudioSource::Read(uint8_t* buffer, uint32_t length)
{
    if (buffer == nullptr)
        return 0;
    std::lock_guard lock(m_lock);
    if (m_fecDecoder && !m_playing) {
        const size_t start = kFecStartBlocks * length;
        while (m_staged < start && DecodeFecBlock()) {
        }
        if (m_staged >= start)
            m_playing = true;
    }
    if (!m_playing || !m_decoder) {
        std::memset(buffer, 0, length);
        return length;
    }

    size_t filled = TakeStaged(buffer, length);
    while (filled < length) {
        const bool decoded = m_fecDecoder ? DecodeFecBlock() : DecodeOne();
        if (!decoded)
            break;
        filled += TakeStaged(buffer + filled, length - filled);
    }
    if (filled < length) {
        m_playing = false;
        std::memset(buffer + filled, 0, length - filled);
        if (m_log)
            m_log->Print(4, "Play Stop\n");
    }
    if (m_volume != kUnityVolume && filled > 0) {
        // Louder than unity saturates rather than wrapping the samples.
        for (uint32_t i = 0; i + 1 < length; i += 2) {
            int16_t sample;
            std::memcpy(&sample, buffer + i, 2);
            const int64_t scaled = static_cast<int64_t>(sample) * m_volume / kUnityVolume;
            sample = static_cast<int16_t>(std::clamp<int64_t>(scaled, -32768, 32767));
            std::memcpy(buffer + i, &sample, 2);
        }
    }
    if (m_meter)
        m_meter->Feed(buffer, length);

    const uint32_t now = m_clock.TickMs();
    if (TickDiff(now, m_slotTime) > static_cast<int32_t>(kSlotPeriodMs)) {
        m_slot = (m_slot + 1) % kStatSlots;
        RecvStatSlot& slot = Slot();
        slot = RecvStatSlot{};
        const uint32_t queued = m_fecDecoder ? static_cast<uint32_t>(m_lastPopCount) : GetFullCount();
        slot.minQueue = slot.maxQueue = static_cast<uint8_t>(std::min(queued, 255u));
        m_slotTime = now;
    }
    return length;
}

void AudioSource::SetVolume(int volume)
{
    std::lock_guard lock(m_lock);
    m_volume = volume;
}

int AudioSource::GetVolume()
{
    std::lock_guard lock(m_lock);
    return m_volume;
}

void AudioSource::EnableCalEnergy(bool on)
{
    std::lock_guard lock(m_lock);
    if (on == m_meterOn)
        return;
    m_meterOn = on;
    if (on) {
        m_meter = std::make_unique<EnergyMeter>(m_clock);
        m_meter->Start();
    } else {
        m_meter.reset();
    }
}

int AudioSource::GetEnergy()
{
    {
        std::lock_guard lock(m_lock);
        if (m_meterOn)
            return m_meter->GetLevel();
    }
    EnableCalEnergy(true);
    return 0;
}

bool AudioSource::IsPlaying()
{
    std::lock_guard lock(m_lock);
    return m_playing;
}

int AudioSource::Threshold()
{
    std::lock_guard lock(m_lock);
    return m_threshold;
}

int AudioSource::GetNetState(FEC_NET_STATE* record, char* text, size_t textSize)
{
    if (record == nullptr)
        return 0;
    std::lock_guard lock(m_lock);
    record->lastSequence = m_lastSequence;
    record->queued = GetFullCount();

    uint32_t lost = 0, received = 0, fecLost = 0, fecDelivered = 0;
    uint32_t worstBurst = 0, worstFecBurst = 0, maxGap = 0;
    for (const RecvStatSlot& s : m_slots) {
        if (s.received == 0 && s.fecDelivered == 0)
            continue;
        lost += s.lost;
        received += s.received;
        fecLost += s.fecLost;
        fecDelivered += s.fecDelivered;
        worstBurst = std::max<uint32_t>(worstBurst, s.worstBurst);
        worstFecBurst = std::max<uint32_t>(worstFecBurst, s.worstFecBurst);
        maxGap = std::max(maxGap, s.maxGap);
    }
    if (received == 0)
        return 0;
    const double loss = lost * 100.0 / (received + lost);
    const double fecLoss = fecDelivered == 0 ? 0.0 : fecLost * 100.0 / (fecDelivered + fecLost);
    if (m_fecDecoder) {
        record->lossPercent = static_cast<uint8_t>(fecLoss);
        record->maxLoss = static_cast<uint8_t>(worstFecBurst);
    } else {
        record->lossPercent = static_cast<uint8_t>(loss);
        record->maxLoss = static_cast<uint8_t>(worstBurst);
    }
    if (text != nullptr && textSize > 0) {
        const RecvStatSlot& previous = m_slots[(m_slot + kStatSlots - 1) % kStatSlots];
        std::snprintf(
            text, textSize,
            "Lost avg/max/now %5.2f%%/%2d/%2d \n Fec  avg/max/now %5.2f%%/%2d/%2d \n Delay max/now %3d/%3d",
            loss, static_cast<int>(worstBurst), previous.lost, fecLoss, static_cast<int>(worstFecBurst),
            previous.fecLost, static_cast<int>(maxGap), static_cast<int>(previous.maxGap));
    }
    return 1;
}

void AudioSource::Stop()
{
    std::lock_guard lock(m_lock);
    ResetChain();
    SetStop();
    m_meterOn = false;
    m_meter.reset();
}
