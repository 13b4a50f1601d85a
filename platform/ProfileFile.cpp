#include "ProfileFile.h"

// Values are UTF-8 bytes taken as they stand; only the narrow interface is used.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

struct ProfileFile::Impl
{
    // The values read, by section and key: SimpleIni's case-insensitive table,
    // UTF-8 text, one value per key. It is filled from ProfileLines, the parse
    // the writer uses too, not from SimpleIni's own.
    CSimpleIniA ini{true, false, false};
};

namespace {
// A UTF-8 byte-order mark, with which editors on Windows start a file.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

// Where a line ends: at '\n', '\r' or "\r\n", and at a NUL byte. A crash or
// a full disk often leaves a block of zeros in a file: the keys after it
// would otherwise be lost to the reader, then written over with defaults.
bool EndsLine(char c)
{
    return c == '\n' || c == '\r' || c == '\0';
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// One line of a settings file. The reader and the writer both take the file
// line by line through ProfileLines, so that the value a write changes is
// the value a read finds, and a section the reader sees is one the writer
// never adds again.
struct ProfileLine
{
    enum class Kind
    {
        Other, // blank, a comment, or neither header nor key
        Section,
        Key
    };
    Kind kind = Kind::Other;
    std::string_view name;  // the section's or the key's, without the blanks around it
    std::string_view value; // a key's, without the blanks around it
    size_t valueAt = 0;     // a key's: the first byte after its '='
    size_t end = 0;         // where the line's text ends, before its line break
    size_t next = 0;        // where the next line starts
    bool blank = true;
};

// The lines of `text`, with the rules of the settings readers: a byte-order
// mark at the very start is no part of the first line; blanks around a line
// do not count; a line starting with ';' or '#' is a comment; a header is
// '[' name ']' with anything after it; a key is a name before the line's
// first '='. Any other line counts for nothing (a '[' never closed, too).
std::vector<ProfileLine> ProfileLines(std::string_view text)
{
    std::vector<ProfileLine> lines;
    for (size_t pos = text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0; pos < text.size();) {
        ProfileLine line;
        line.end = pos;
        while (line.end < text.size() && !EndsLine(text[line.end]))
            ++line.end;
        line.next = line.end + (text.substr(line.end, 2) == "\r\n" ? 2 : line.end < text.size() ? 1 : 0);
        const std::string_view body = Trim(text.substr(pos, line.end - pos));
        line.blank = body.empty();
        if (body.starts_with('[')) {
            if (const size_t close = body.find(']'); close != std::string_view::npos) {
                line.kind = ProfileLine::Kind::Section;
                line.name = Trim(body.substr(1, close - 1));
            }
        } else if (!body.empty() && body.front() != ';' && body.front() != '#') {
            // The body starts with no blank: a '=' past its first byte has a name before it.
            if (const size_t eq = body.find('='); eq != std::string_view::npos && eq > 0) {
                line.kind = ProfileLine::Kind::Key;
                line.name = Trim(body.substr(0, eq));
                line.value = Trim(body.substr(eq + 1));
                line.valueAt = static_cast<size_t>(body.data() - text.data()) + eq + 1;
            }
        }
        lines.push_back(line);
        pos = line.next;
    }
    return lines;
}

// Names match as the reader's table matches them.
bool SameName(std::string_view a, std::string_view b)
{
    const SI_NoCase<char> less;
    const std::string left(a), right(b);
    return !less(left.c_str(), right.c_str()) && !less(right.c_str(), left.c_str());
}

// Fills `ini` with the values of `text`; a repeated key's later value counts.
// False when memory runs out.
bool LoadText(CSimpleIniA& ini, std::string_view text)
{
    ini.Reset();
    std::string section;
    for (const ProfileLine& line : ProfileLines(text)) {
        if (line.kind == ProfileLine::Kind::Section)
            section = line.name;
        else if (line.kind == ProfileLine::Kind::Key &&
                 ini.SetValue(section.c_str(), std::string(line.name).c_str(),
                              std::string(line.value).c_str()) < 0)
            return false;
    }
    return true;
}

// Reads the whole file `path` (relative to the folder `at`) into `text`; 0,
// or the errno of why it cannot be read. `st` gets the file's status.
int ReadWhole(int at, const std::string& path, std::string& text, struct stat* st = nullptr)
{
    const int fd = ::openat(at, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat own
    {
    };
    if (fstat(fd, &own) != 0)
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
    if (!error && st)
        *st = own;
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
        m_loadError = ReadWhole(AT_FDCWD, m_path, text);
        if (!m_loadError && !LoadText(m_impl->ini, text))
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
// The file's text with one key set: the key's line (its last in the section,
// the one the reader takes) keeps everything up to its '=', a missing key
// goes after the section's last line, a missing section goes to the end.
// Every other byte, a byte-order mark too, stays as it stands.
std::string SetKeyInText(const std::string& text, std::string_view section, std::string_view key,
                         std::string_view value)
{
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    const std::vector<ProfileLine> lines = ProfileLines(text);
    bool inSection = SameName({}, section); // keys before the first header have no section name
    const ProfileLine* keyLine = nullptr;
    size_t insertAt = std::string::npos; // after the section's last non-blank line
    for (const ProfileLine& line : lines) {
        if (line.kind == ProfileLine::Kind::Section) {
            inSection = SameName(line.name, section);
            if (inSection)
                insertAt = line.next;
        } else if (inSection && !line.blank) {
            insertAt = line.next;
            if (line.kind == ProfileLine::Kind::Key && SameName(line.name, key))
                keyLine = &line;
        }
    }
    if (keyLine)
        return text.substr(0, keyLine->valueAt) + std::string(value) + text.substr(keyLine->end);
    if (insertAt != std::string::npos) {
        std::string before = text.substr(0, insertAt);
        if (!EndsLine(before.back()))
            before += eol;
        return before + std::string(key) + "=" + std::string(value) + eol + text.substr(insertAt);
    }
    std::string out = text;
    const size_t mark = text.starts_with(kUtf8Mark) ? kUtf8Mark.size() : 0;
    if (out.size() > mark && !EndsLine(out.back()))
        out += eol;
    return out + "[" + std::string(section) + "]" + eol + std::string(key) + "=" + std::string(value) + eol;
}
// A descriptor closed with its scope.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int Get() const { return m_fd; }
    // Closes it now; 0, or the errno of a failed close (a write the disk refused late).
    int Close()
    {
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int m_fd;
};

// Creates a file for the new text beside `name` in `folder`, under a name no
// other write uses at the same time: `name` followed by ".tmp-" and six
// random letters. `temp` gets the name; the descriptor, or -1 with errno set.
int CreateTemp(int folder, const std::string& name, mode_t mode, std::string& temp)
{
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[6];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        temp = name + ".tmp-";
        for (const unsigned char r : random)
            temp += kLetters[r % (sizeof kLetters - 1)];
        const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Gives the new file the owner and group of the one it replaces, so that a
// file of another user (the server's, written by root's panel) stays
// theirs. A writer that may not give the owner (anyone but root) gives at
// least the group when it is one of its own; beyond that the file becomes
// the writer's, as with any editor's save.
void TakeOwner(int fd, const struct stat& old)
{
    struct stat mine
    {
    };
    if (fstat(fd, &mine) != 0 || (mine.st_uid == old.st_uid && mine.st_gid == old.st_gid))
        return;
    if (fchown(fd, old.st_uid, old.st_gid) == 0)
        return;
    [[maybe_unused]] const int groupOnly = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
}

// Writes `text` into the new file with the mode it is to have and syncs it:
// 0, or the errno of the step that failed.
int FillTemp(int fd, const std::string& text, const struct stat* old, std::optional<mode_t> mode)
{
    if (old)
        TakeOwner(fd, *old);
    // After the owner: a change of owner clears the set-id bits.
    if (mode && fchmod(fd, *mode) != 0)
        return errno;
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<size_t>(n);
    }
    // On disk before its name replaces the old file's: otherwise a power cut
    // may leave the name on an empty file.
    return fsync(fd) == 0 ? 0 : errno;
}
} // namespace

bool ProfileFile::WriteString(std::string_view section, std::string_view key, std::string_view value)
{
    m_writeError = Write(section, key, value);
    return m_writeError == 0;
}

int ProfileFile::Write(std::string_view section, std::string_view key, std::string_view value)
{
    if (!m_impl)
        return ENOMEM;
    // A line break would start a key or section of its own.
    for (std::string_view part : {section, key, value})
        if (part.find_first_of("\r\n") != std::string_view::npos)
            return EINVAL;
    try {
        const std::filesystem::path file = FileBehindLinks(m_path);
        if (file.empty())
            return ELOOP;
        const std::string name = file.filename().string();
        const Descriptor folder(::open(file.has_parent_path() ? file.parent_path().c_str() : ".",
                                       O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (folder.Get() < 0)
            return errno;
        // Writers take turns by the folder's lock, held from the read to the
        // rename: the file itself is replaced by each write, so a lock on it
        // would be left on a file nobody reads any more. The folder's lock
        // needs no write permission on the file and no lock file of its own,
        // and covers a file not made yet.
        while (flock(folder.Get(), LOCK_EX) != 0)
            if (errno != EINTR)
                return errno;

        // Start from the file as it is now: another program may have written it since it was loaded.
        std::string text;
        struct stat old
        {
        };
        const int error = ReadWhole(folder.Get(), name, text, &old);
        if (error && error != ENOENT)
            return error;
        const bool exists = !error;
        // The mode the written file gets: the one given, else the file's own.
        std::optional<mode_t> mode = m_fileMode;
        if (!mode && exists)
            mode = old.st_mode & 07777;
        text = SetKeyInText(text, section, key, value);

        // Written beside the file and renamed over it, so a reader never sees
        // half a file, with its mode from the start, so a private file stays private.
        std::string temp;
        Descriptor fd(CreateTemp(folder.Get(), name, mode ? 0600 : m_newFileMode, temp));
        if (fd.Get() < 0)
            return errno;
        int failure = FillTemp(fd.Get(), text, exists ? &old : nullptr, mode);
        if (const int closed = fd.Close(); !failure)
            failure = closed;
        if (!failure && ::renameat(folder.Get(), temp.c_str(), folder.Get(), name.c_str()) != 0)
            failure = errno;
        if (failure) {
            ::unlinkat(folder.Get(), temp.c_str(), 0);
            return failure;
        }
        LoadText(m_impl->ini, text);
        m_exists = true;
        m_loadError = 0;
        // The rename lasts through a power cut only once the folder is on disk
        // too; a disk that refuses that is worth telling although the file
        // holds the value. A file system that syncs no folder says EINVAL.
        if (fsync(folder.Get()) != 0 && errno != EINVAL)
            return errno;
        return 0;
    } catch (const std::exception&) {
        return ENOMEM;
    }
}
