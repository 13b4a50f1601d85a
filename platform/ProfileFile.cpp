#include "ProfileFile.h"

// Values are UTF-8 bytes taken as they stand; only the narrow interface is used.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

struct ProfileFile::Impl
{
    // SimpleIni's case-insensitive flavour; UTF-8 text, one value per key.
    CSimpleIniA ini{true, false, false};
};

namespace {
// Where a line ends, for the reader and the writer alike: at '\n', '\r' or
// "\r\n", as SimpleIni has it, and at a NUL byte. SimpleIni takes a NUL for
// the end of the text, and a crash or a full disk often leaves a block of
// zeros in a file: the keys after it would be lost to the reader, then
// written over with defaults.
bool EndsLine(char c)
{
    return c == '\n' || c == '\r' || c == '\0';
}

// The text as SimpleIni is given it: each NUL a line end.
std::string ParsedText(std::string text)
{
    std::replace(text.begin(), text.end(), '\0', '\n');
    return text;
}

// Reads the whole file into `text`; 0, or the errno of why it cannot be read.
// `mode` gets the file's permission bits.
int ReadWhole(const std::string& path, std::string& text, mode_t* mode = nullptr)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat st
    {
    };
    if (fstat(fd, &st) != 0)
        error = errno;
    char buffer[4096];
    while (!error) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<size_t>(n));
        else if (n == 0)
            break;
        else if (errno != EINTR)
            error = errno;
    }
    ::close(fd);
    if (!error && mode)
        *mode = st.st_mode & 07777;
    return error;
}

// The file a write replaces: `path` with every symbolic link followed, so
// that a link stays a link and the file it names gets the text. Empty when
// the links go round in a loop.
std::string FileBehindLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    fs::path file = path;
    std::error_code ec;
    for (int hops = 0; hops < 40; ++hops) {
        if (!fs::is_symlink(fs::symlink_status(file, ec)))
            return file.string();
        const fs::path target = fs::read_symlink(file, ec);
        if (ec)
            return {};
        file = target.is_absolute() ? target : file.parent_path() / target;
    }
    return {};
}

std::string_view CutUtf8(std::string_view text, size_t maxBytes)
{
    if (text.size() <= maxBytes)
        return text;
    size_t end = maxBytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}
} // namespace

int32_t ProfileAtoi(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\v' || text[i] == '\f'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > static_cast<int64_t>(INT32_MAX) + 1)
            value = static_cast<int64_t>(INT32_MAX) + 1;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX)
        return INT32_MAX;
    return static_cast<int32_t>(value);
}

ProfileFile::ProfileFile(std::string path) : m_path(std::move(path)), m_impl(new (std::nothrow) Impl)
{
    if (!m_impl) {
        m_loadError = ENOMEM;
        return;
    }
    try {
        std::string text;
        m_loadError = ReadWhole(m_path, text);
        if (!m_loadError && m_impl->ini.LoadData(ParsedText(std::move(text))) != SI_OK)
            m_loadError = ENOMEM;
    } catch (const std::exception&) {
        m_loadError = ENOMEM;
    }
    if (m_loadError)
        m_impl->ini.Reset();
    m_exists = m_loadError == 0;
}

ProfileFile::~ProfileFile() = default;

bool ProfileFile::HasKey(std::string_view section, std::string_view key) const
{
    return m_impl && m_impl->ini.GetValue(std::string(section).c_str(), std::string(key).c_str()) != nullptr;
}

std::string ProfileFile::GetString(std::string_view section, std::string_view key, std::string_view def,
                                   size_t maxChars) const
{
    const char* value =
        m_impl ? m_impl->ini.GetValue(std::string(section).c_str(), std::string(key).c_str()) : nullptr;
    return std::string(CutUtf8(value ? std::string_view(value) : def, maxChars));
}

uint32_t ProfileFile::GetInt(std::string_view section, std::string_view key, uint32_t def) const
{
    if (!HasKey(section, key))
        return def;
    const int32_t v = ProfileAtoi(GetString(section, key, ""));
    return v < 0 ? 0 : static_cast<uint32_t>(v);
}

namespace {
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

bool SameName(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The file's text with one key set: the key's line keeps everything up to its
// '=', a missing key goes after the last line of its section, a missing
// section goes to the end. Every other byte stays as it stands.
std::string SetKeyInText(const std::string& text, std::string_view section, std::string_view key,
                         std::string_view value)
{
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    bool inSection = false;
    size_t insertAt = std::string::npos; // after the section's last non-blank line
    for (size_t pos = 0; pos < text.size();) {
        size_t end = pos;
        while (end < text.size() && !EndsLine(text[end]))
            ++end;
        const size_t next = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : end < text.size() ? 1 : 0);
        const std::string_view line = Trim(std::string_view(text).substr(pos, end - pos));
        if (!line.empty() && line.front() == '[') {
            if (inSection)
                break;
            const size_t close = line.find(']');
            inSection = close != std::string_view::npos && SameName(Trim(line.substr(1, close - 1)), section);
            if (inSection)
                insertAt = next;
        } else if (inSection && !line.empty()) {
            insertAt = next;
            const size_t eq = line.find('=');
            if (line.front() != ';' && line.front() != '#' && eq != std::string_view::npos &&
                SameName(Trim(line.substr(0, eq)), key)) {
                const size_t valueAt = text.find('=', pos) + 1;
                return text.substr(0, valueAt) + std::string(value) + text.substr(end);
            }
        }
        pos = next;
    }
    if (insertAt != std::string::npos) {
        std::string before = text.substr(0, insertAt);
        if (!before.empty() && !EndsLine(before.back()))
            before += eol;
        return before + std::string(key) + "=" + std::string(value) + eol + text.substr(insertAt);
    }
    std::string out = text;
    if (!out.empty() && !EndsLine(out.back()))
        out += eol;
    return out + "[" + std::string(section) + "]" + eol + std::string(key) + "=" + std::string(value) + eol;
}
} // namespace

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    if (!m_impl)
        return false;
    // A line break would start a key or section of its own.
    for (std::string_view part : {section, key, value})
        if (part.find_first_of("\r\n") != std::string_view::npos)
            return false;
    try {
        const std::string file = FileBehindLinks(m_path);
        if (file.empty())
            return false;
        // Start from the file as it is now: another program may have written it since it was loaded.
        std::string text;
        mode_t own = 0;
        const int error = ReadWhole(file, text, &own);
        if (error && error != ENOENT)
            return false;
        // The mode the written file gets: the one given, else the file's own.
        std::optional<mode_t> mode = m_fileMode;
        if (!mode && !error)
            mode = own;
        text = SetKeyInText(text, section, key, value);

        // Write beside the file with its mode and rename over it, so a reader
        // never sees half a file and a private file stays private.
        const std::string temp = file + ".tmp";
        ::unlink(temp.c_str());
        const int fd =
            ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : m_newFileMode);
        if (fd < 0)
            return false;
        bool written = !mode || fchmod(fd, *mode) == 0;
        for (size_t done = 0; written && done < text.size();) {
            const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            if (written)
                done += static_cast<size_t>(n);
        }
        if (::close(fd) != 0 || !written || std::rename(temp.c_str(), file.c_str()) != 0) {
            std::remove(temp.c_str());
            return false;
        }
        m_impl->ini.Reset();
        m_impl->ini.LoadData(ParsedText(std::move(text)));
        m_exists = true;
        m_loadError = 0;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
