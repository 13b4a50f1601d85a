#pragma once
// What a participant's virtual audio device played, read back from the WAV
// file it wrote (QUILLON_AUDIO_PLAYBACK_WAV, or the peer's own argument).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// 16-bit mono PCM of a WAV file and its rate.
inline std::vector<int16_t> ReadWav(const std::string& path, uint32_t& rate)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    rate = 0;
    for (size_t at = 12; at + 8 <= bytes.size();) {
        const std::string id(bytes.begin() + at, bytes.begin() + at + 4);
        const uint32_t size =
            bytes[at + 4] | bytes[at + 5] << 8 | bytes[at + 6] << 16 | uint32_t(bytes[at + 7]) << 24;
        if (id == "fmt ")
            rate =
                bytes[at + 12] | bytes[at + 13] << 8 | bytes[at + 14] << 16 | uint32_t(bytes[at + 15]) << 24;
        if (id == "data") {
            const size_t end = std::min(bytes.size(), at + 8 + size);
            std::vector<int16_t> pcm((end - at - 8) / 2);
            std::memcpy(pcm.data(), bytes.data() + at + 8, pcm.size() * 2);
            return pcm;
        }
        at += 8 + size + (size & 1);
    }
    return {};
}

// What was played from one second after the tone first came to where it was
// last heard: once the other peer has quit a peer plays silence until its own
// quit, which a loaded machine can keep waiting for seconds.
inline std::vector<int16_t> PlayedTone(const std::string& path, uint32_t& rate)
{
    const auto pcm = ReadWav(path, rate);
    size_t start = 0;
    while (start < pcm.size() && std::abs(pcm[start]) < 1000)
        ++start;
    start += rate;
    size_t end = pcm.size();
    while (end > start && std::abs(pcm[end - 1]) < 1000)
        --end;
    return start < end ? std::vector<int16_t>(pcm.begin() + start, pcm.begin() + end)
                       : std::vector<int16_t>{};
}
