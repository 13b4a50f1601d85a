#include "WavFile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "ByteOrder.h"

using byteorder::Le16;
using byteorder::Le32;
using byteorder::PutLe16;
using byteorder::PutLe32;

namespace {

constexpr size_t kRiffHeaderSize = 12;
constexpr size_t kChunkHeaderSize = 8;
constexpr size_t kFmtMinSize = 16;
constexpr size_t kCanonicalHeaderSize = kRiffHeaderSize + kChunkHeaderSize + kFmtMinSize + kChunkHeaderSize;
static_assert(kCanonicalHeaderSize == 44);
// A capture source is held in memory whole; larger files are refused.
constexpr uint64_t kMaxDataBytes = 256ull << 20;
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

struct FileCloser
{
    void operator()(FILE* f) const { fclose(f); }
};

} // namespace

bool ReadWavFile(const std::string& path, WavData& out, std::string& error)
{
    std::unique_ptr<FILE, FileCloser> file(fopen(path.c_str(), "rb"));
    if (!file) {
        error = "cannot open " + path + ": " + strerror(errno);
        return false;
    }
    uint8_t riff[kRiffHeaderSize];
    if (fread(riff, 1, sizeof riff, file.get()) != sizeof riff || memcmp(riff, "RIFF", 4) != 0 ||
        memcmp(riff + 8, "WAVE", 4) != 0) {
        error = path + " is not a RIFF/WAVE file";
        return false;
    }
    int channels = 0;
    bool haveFormat = false;
    for (;;) {
        uint8_t head[kChunkHeaderSize];
        if (fread(head, 1, sizeof head, file.get()) != sizeof head) {
            error = path + " has no data chunk";
            return false;
        }
        const uint32_t size = Le32(head, 4);
        if (memcmp(head, "fmt ", 4) == 0) {
            if (size < kFmtMinSize || size > 1024) {
                error = path + " has a bad format chunk";
                return false;
            }
            uint8_t buffer[1024];
            if (fread(buffer, 1, size, file.get()) != size) {
                error = path + " is cut short in its format chunk";
                return false;
            }
            const std::span<const uint8_t> fmt(buffer, size);
            uint16_t tag = Le16(fmt, 0);
            channels = Le16(fmt, 2);
            out.sampleRate = static_cast<int>(Le32(fmt, 4));
            const uint16_t bits = Le16(fmt, 14);
            // Extensible: the sub-format GUID starts with the plain format tag.
            if (tag == kFormatExtensible && size >= 40)
                tag = Le16(fmt, 24);
            if (tag != kFormatPcm || bits != 16 || channels < 1 || channels > 8 || out.sampleRate < 1000 ||
                out.sampleRate > 192000) {
                error = path + " is not 16-bit PCM (1 to 8 channels, 1000 to 192000 Hz)";
                return false;
            }
            if (size & 1u)
                fseek(file.get(), 1, SEEK_CUR);
            haveFormat = true;
        } else if (memcmp(head, "data", 4) == 0) {
            if (!haveFormat) {
                error = path + " has its data before its format";
                return false;
            }
            if (size > kMaxDataBytes) {
                error = path + " is too large to use as a capture source";
                return false;
            }
            std::vector<uint8_t> bytes(size);
            // A writer that died before fixing its sizes leaves a short file: take what is there.
            const size_t got = fread(bytes.data(), 1, size, file.get());
            const std::span<const uint8_t> data(bytes.data(), got);
            const size_t frameBytes = 2u * static_cast<size_t>(channels);
            const size_t frames = got / frameBytes;
            out.samples.resize(frames);
            for (size_t i = 0; i < frames; ++i) {
                int32_t sum = 0;
                for (int c = 0; c < channels; ++c)
                    sum += static_cast<int16_t>(Le16(data, i * frameBytes + 2u * c));
                out.samples[i] = static_cast<int16_t>(sum / channels);
            }
            return true;
        } else {
            // Chunks are padded to an even size.
            if (fseek(file.get(), static_cast<long>(size + (size & 1u)), SEEK_CUR) != 0) {
                error = path + " is cut short";
                return false;
            }
        }
    }
}

WavWriter::~WavWriter()
{
    Close();
}

bool WavWriter::Open(const std::string& path, int sampleRate)
{
    Close();
    m_file = fopen(path.c_str(), "wb");
    if (!m_file)
        return false;
    m_dataBytes = 0;
    uint8_t head[kCanonicalHeaderSize] = {};
    memcpy(head, "RIFF", 4);
    PutLe32(head, 4, 36);
    memcpy(head + 8, "WAVEfmt ", 8);
    PutLe32(head, 16, kFmtMinSize);
    PutLe16(head, 20, kFormatPcm);
    PutLe16(head, 22, 1);
    PutLe32(head, 24, static_cast<uint32_t>(sampleRate));
    PutLe32(head, 28, static_cast<uint32_t>(sampleRate) * 2u);
    PutLe16(head, 32, 2);
    PutLe16(head, 34, 16);
    memcpy(head + 36, "data", 4);
    PutLe32(head, 40, 0);
    if (fwrite(head, 1, sizeof head, m_file) != sizeof head) {
        fclose(m_file);
        m_file = nullptr;
        return false;
    }
    return true;
}

bool WavWriter::Write(const int16_t* samples, size_t count)
{
    if (!m_file)
        return false;
    // RIFF sizes are 32-bit: stop growing rather than write a header that lies.
    if (m_dataBytes + 2 * count > 0xFFFFFFFFull - 36)
        return false;
    uint8_t buf[512];
    size_t done = 0;
    while (done < count) {
        const size_t n = std::min(count - done, sizeof buf / 2);
        for (size_t i = 0; i < n; ++i)
            PutLe16(buf, 2 * i, static_cast<uint16_t>(samples[done + i]));
        if (fwrite(buf, 2, n, m_file) != n)
            return false;
        done += n;
    }
    m_dataBytes += 2 * count;
    return true;
}

void WavWriter::Close()
{
    if (!m_file)
        return;
    uint8_t size[4];
    PutLe32(size, 0, static_cast<uint32_t>(36 + m_dataBytes));
    fseek(m_file, 4, SEEK_SET);
    fwrite(size, 1, 4, m_file);
    PutLe32(size, 0, static_cast<uint32_t>(m_dataBytes));
    fseek(m_file, 40, SEEK_SET);
    fwrite(size, 1, 4, m_file);
    fclose(m_file);
    m_file = nullptr;
}
