#include "RecordFileName.h"

#include <ctime>

namespace {
// "-YYYY-mm-dd-HH-MM-SS", "-<n>" up to ten digits and ".vcr" must fit beside the stem.
constexpr size_t kMaxStem = 255 - 20 - 11 - 4;
} // namespace

std::string RecordFileStem(const std::string& meetingName)
{
    std::string stem = meetingName;
    for (char& c : stem) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
            c = '_';
    }
    if (!stem.empty() && stem[0] == '.')
        stem[0] = '_';
    if (stem.size() > kMaxStem) {
        size_t cut = kMaxStem;
        // Back to the first byte of the character that would be split.
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80)
            --cut;
        stem.resize(cut);
    }
    return stem.empty() ? "meeting" : stem;
}

std::string RecordFilePath(const std::string& folder, const std::string& meetingName, int64_t wallSeconds,
                           unsigned n)
{
    const std::time_t t = static_cast<std::time_t>(wallSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    std::string path = folder + "/" + RecordFileStem(meetingName) + "-" + stamp;
    if (n > 0)
        path += "-" + std::to_string(n);
    return path + ".vcr";
}
