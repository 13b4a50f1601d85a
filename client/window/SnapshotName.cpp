#include "SnapshotName.h"

#include <filesystem>

std::string FileNameComponent(std::string_view name, std::string_view suffix)
{
    std::string safe;
    safe.reserve(name.size());
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        safe.push_back(c == '/' || byte < 0x20 || byte == 0x7F ? '_' : c);
    }
    const size_t room = suffix.size() < kMaxFileNameBytes ? kMaxFileNameBytes - suffix.size() : 0;
    if (safe.size() > room) {
        size_t cut = room;
        // Never leave half a character: back off over continuation bytes.
        while (cut > 0 && (static_cast<unsigned char>(safe[cut]) & 0xC0) == 0x80)
            --cut;
        safe.resize(cut);
    }
    std::string whole = safe + std::string(suffix);
    if (whole.empty() || whole == "." || whole == "..")
        whole = std::string(safe.empty() ? 1 : safe.size(), '_') + std::string(suffix);
    return whole;
}

std::string SnapshotStamp(std::time_t when)
{
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    char time[16];
    std::strftime(date, sizeof date, "(%Y-%m-%d %H", &local);
    std::strftime(time, sizeof time, "%M)", &local);
    return std::string(date) + "\xEF\xBC\x9A" + time;
}

std::string FindSnapshotPath(const std::string& folder, std::string_view name, std::string_view stamp)
{
    std::error_code error;
    for (int i = 0; i < 10000; ++i) {
        std::string suffix = i == 0 ? std::string() : "_" + std::to_string(i);
        suffix += stamp;
        suffix += ".bmp";
        std::string path = folder + FileNameComponent(name, suffix);
        if (!std::filesystem::exists(std::filesystem::path(path), error) && !error)
            return path;
    }
    return {};
}
