#include "ProfileFile.h"

// Values are UTF-8 bytes taken as they stand; only the narrow interface is used.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>
#include <acl/libacl.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <optional>
#include <sys/acl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <thread>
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

// Reads the whole of the open file `fd` into `text`; 0, or the errno of why
// it cannot be read. `st` gets the file's status.
int ReadOpen(int fd, std::string& text, struct stat* st)
{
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
    if (!error && st)
        *st = own;
    return error;
}

// Reads the whole file `path` (relative to the folder `at`) into `text`; 0,
// or the errno of why it cannot be read.
int ReadWhole(int at, const std::string& path, std::string& text)
{
    const int fd = ::openat(at, path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    const int error = ReadOpen(fd, text, nullptr);
    ::close(fd);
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

constexpr char kTempLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t kTempRandom = 6;

// Creates a file for the new text beside `name` in `folder`, under a name no
// other write uses at the same time: `name` followed by ".tmp-" and six
// random letters. `temp` gets the name; the descriptor, or -1 with errno set.
int CreateTemp(int folder, const std::string& name, mode_t mode, std::string& temp)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[kTempRandom];
        if (getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random))
            return -1;
        temp = name + ".tmp-";
        for (const unsigned char r : random)
            temp += kTempLetters[r % (sizeof kTempLetters - 1)];
        const int fd = ::openat(folder, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

// Whether `entry` is a temporary file of a write of `name` (CreateTemp's names).
bool IsTempOf(std::string_view entry, const std::string& name)
{
    const std::string prefix = name + ".tmp-";
    if (!entry.starts_with(prefix) || entry.size() != prefix.size() + kTempRandom)
        return false;
    return entry.substr(prefix.size()).find_first_not_of(kTempLetters) == std::string_view::npos;
}

// Removes the temporary files of `name` that writes killed in their middle
// left behind in `folder`, each a whole copy of the settings. Called under
// the file's lock: no other write of the file is under way, so every one
// found is such a leftover. A folder that cannot be listed keeps them.
void RemoveStaleTemps(int folder, const std::string& name)
{
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0)
        return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(dir))
        if (IsTempOf(entry->d_name, name))
            stale.emplace_back(entry->d_name);
    ::closedir(dir);
    for (const std::string& temp : stale)
        ::unlinkat(folder, temp.c_str(), 0);
}

// Whether the open file `fd` is the one `name` in `folder` names now.
bool StillNamed(int folder, const std::string& name, int fd)
{
    struct stat named
    {
    }, open{};
    return ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// The lock of one settings file: "<name>.lock" beside it, made as Qt's
// QLockFile makes one. Its writer makes it whole under a name nobody sees and
// links it into the folder, which fails while another writer's is there;
// only those who may write the folder (and so replace the settings file)
// can make one. The writer keeps an flock on it while it holds it, so a
// lock whose writer ended is known at once; its text (pid, host, program)
// tells who made it. The file is the owner's alone: nobody else can open it
// to hold that flock. A lock of another user, which this writer cannot open,
// counts as left behind once it is kStaleLockSeconds old.
class SettingsLock
{
public:
    SettingsLock(int folder, std::string name) : m_folder(folder), m_name(std::move(name) + ".lock") {}
    ~SettingsLock() { Release(); }
    SettingsLock(const SettingsLock&) = delete;
    SettingsLock& operator=(const SettingsLock&) = delete;

    // Takes the lock, waiting at most `waitMs` for another writer: 0, ENOLCK
    // when another writer held it all that time, or the errno of why it
    // cannot be made (EACCES in a folder the writer may not write).
    int Acquire(int waitMs)
    {
        using Clock = std::chrono::steady_clock;
        const auto end = Clock::now() + std::chrono::milliseconds(waitMs);
        auto pause = std::chrono::milliseconds(1);
        for (;;) {
            const int made = TryMake();
            if (made != EEXIST)
                return made;
            if (RemoveIfStale())
                continue;
            const auto now = Clock::now();
            if (now >= end)
                return ENOLCK;
            std::this_thread::sleep_for(std::min<Clock::duration>(pause, end - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

    void Release()
    {
        if (m_fd < 0)
            return;
        // Only its own: one taken as left behind by another user is another writer's now.
        if (StillNamed(m_folder, m_name, m_fd))
            ::unlinkat(m_folder, m_name.c_str(), 0);
        ::close(m_fd);
        m_fd = -1;
    }

private:
    static std::string Text()
    {
        char host[256] = {};
        ::gethostname(host, sizeof host - 1);
        char program[256] = {};
        const ssize_t n = ::readlink("/proc/self/exe", program, sizeof program - 1);
        const char* base = n > 0 ? std::strrchr(program, '/') : nullptr;
        return std::to_string(::getpid()) + "\n" + (base ? base + 1 : "") + "\n" + host + "\n";
    }

    static bool WriteText(int fd)
    {
        const std::string text = Text();
        return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    }

    // 0 once made, EEXIST while another is there, or the errno of why it cannot be made.
    int TryMake()
    {
        // Made whole and locked before it has its name: nobody ever finds it half made.
        const int fd = ::openat(m_folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const std::string self = "/proc/self/fd/" + std::to_string(fd);
            if (WriteText(fd) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                ::linkat(AT_FDCWD, self.c_str(), m_folder, m_name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
                m_fd = fd;
                return 0;
            }
            const int error = errno;
            ::close(fd);
            // Without /proc the link cannot be made: made under its name below.
            if (error != ENOENT)
                return error;
        } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            return errno;
        }
        // A file system without unnamed files: made under its name, then
        // locked; until its text is written it counts as being made.
        const int named =
            ::openat(m_folder, m_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named < 0)
            return errno;
        while (::flock(named, LOCK_EX) != 0 && errno == EINTR) {
        }
        WriteText(named);
        m_fd = named;
        return 0;
    }

    // Removes the lock when its writer ended without removing it; true when
    // it did, or when the lock is gone already.
    bool RemoveIfStale()
    {
        const int fd = ::openat(m_folder, m_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT)
                return true;
            // Another user's, which only its age tells about.
            struct stat st
            {
            };
            if (::fstatat(m_folder, m_name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                return errno == ENOENT;
            if (!Old(st))
                return false;
            return ::unlinkat(m_folder, m_name.c_str(), 0) == 0 || errno == ENOENT;
        }
        bool removed = false;
        // A writer holds its lock's flock from before the lock has its name until it removes it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            struct stat st
            {
            };
            // Made under its name and not yet locked (see TryMake), it has no text yet.
            const bool beingMade = ::fstat(fd, &st) == 0 && st.st_size == 0 && !Old(st);
            if (!beingMade && StillNamed(m_folder, m_name, fd))
                removed = ::unlinkat(m_folder, m_name.c_str(), 0) == 0 || errno == ENOENT;
        }
        ::close(fd);
        return removed;
    }

    static bool Old(const struct stat& st)
    {
        return ::time(nullptr) - st.st_mtime > ProfileFile::kStaleLockSeconds;
    }

    int m_folder;
    std::string m_name;
    int m_fd = -1;
};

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

bool NoAclHere(int error)
{
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

// Gives the new file `fd` the access the old one `oldFd` gives: its ACL when
// it has one of its own (the named users and groups, the owning group, the
// mask), with the owner's and others' bits of the given `mode`; else no more
// than `mode` says, whatever the folder's default ACL gave the new file. 0,
// or the errno of why it cannot.
int TakeAcl(int oldFd, int fd, std::optional<mode_t> mode)
{
    acl_t acl = acl_get_fd(oldFd);
    if (!acl)
        return NoAclHere(errno) ? 0 : errno;
    int error = 0;
    if (acl_equiv_mode(acl, nullptr) == 1) {
        // Only the entries the mode's owner and other bits stand for follow the given mode.
        acl_entry_t entry;
        for (int which = ACL_FIRST_ENTRY; mode && acl_get_entry(acl, which, &entry) == 1;
             which = ACL_NEXT_ENTRY) {
            acl_tag_t tag;
            acl_permset_t perms;
            if (acl_get_tag_type(entry, &tag) != 0 || acl_get_permset(entry, &perms) != 0)
                continue;
            const mode_t bits = tag == ACL_USER_OBJ ? (*mode >> 6) & 7 : tag == ACL_OTHER ? *mode & 7 : 8;
            if (bits == 8)
                continue;
            acl_clear_perms(perms);
            if (bits & 4)
                acl_add_perm(perms, ACL_READ);
            if (bits & 2)
                acl_add_perm(perms, ACL_WRITE);
            if (bits & 1)
                acl_add_perm(perms, ACL_EXECUTE);
            acl_set_permset(entry, perms);
        }
        if (acl_set_fd(fd, acl) != 0)
            error = errno;
    } else if (acl_t own = acl_get_fd(fd)) {
        // The new file inherited named entries from the folder's default ACL:
        // they would give someone more than the old file did.
        if (acl_equiv_mode(own, nullptr) == 1) {
            struct stat st
            {
            };
            acl_t plain = fstat(fd, &st) == 0 ? acl_from_mode(st.st_mode & 0777) : nullptr;
            if (!plain || acl_set_fd(fd, plain) != 0)
                error = errno;
            if (plain)
                acl_free(plain);
        }
        acl_free(own);
    }
    acl_free(acl);
    return error;
}

// Copies the old file's extended attributes (user.*, trusted.*, security.*)
// to the new one, as far as the writer may set them: one it may not
// (trusted.* for anyone but root, a security label the system refuses) is
// left out. The ACL is TakeAcl's; file capabilities never pass to a file
// that gives nobody more than the old one. 0, or the errno of a failure
// that is no refusal (a full disk).
int TakeAttributes(int oldFd, int fd)
{
    ssize_t size = flistxattr(oldFd, nullptr, 0);
    if (size <= 0)
        return size == 0 || NoAclHere(errno) ? 0 : errno;
    std::vector<char> names(static_cast<size_t>(size));
    size = flistxattr(oldFd, names.data(), names.size());
    if (size < 0)
        return errno == ERANGE ? 0 : errno;
    std::vector<char> value;
    for (size_t at = 0; at < static_cast<size_t>(size);) {
        const std::string_view name(names.data() + at);
        at += name.size() + 1;
        if (name.starts_with("system.") || name == "security.capability")
            continue;
        const std::string key(name);
        const ssize_t length = fgetxattr(oldFd, key.c_str(), nullptr, 0);
        if (length < 0)
            continue;
        value.resize(static_cast<size_t>(length));
        const ssize_t got = fgetxattr(oldFd, key.c_str(), value.data(), value.size());
        if (got < 0)
            continue;
        if (fsetxattr(fd, key.c_str(), value.data(), static_cast<size_t>(got), 0) != 0 && errno != EPERM &&
            errno != EACCES && !NoAclHere(errno) && errno != EINVAL)
            return errno;
    }
    return 0;
}

// Writes `text` into the new file with the owner, mode, ACL and attributes
// it is to have and syncs it: 0, or the errno of the step that failed.
// `oldFd` is the file it replaces, -1 when there is none.
int FillTemp(int fd, const std::string& text, int oldFd, const struct stat* old, std::optional<mode_t> mode)
{
    if (old)
        TakeOwner(fd, *old);
    // After the owner: a change of owner clears the set-id bits.
    if (mode && fchmod(fd, *mode) != 0)
        return errno;
    if (oldFd >= 0) {
        if (const int error = TakeAcl(oldFd, fd, mode))
            return error;
        if (const int error = TakeAttributes(oldFd, fd))
            return error;
    }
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
    const ProfileValue one{section, key, value};
    return WriteStrings(std::span(&one, 1));
}

bool ProfileFile::WriteStrings(std::span<const ProfileValue> values)
{
    m_writtenNotSynced = false;
    m_writeError = Write(values);
    return m_writeError == 0;
}

int ProfileFile::Write(std::span<const ProfileValue> values)
{
    if (!m_impl)
        return ENOMEM;
    // A line break would start a key or section of its own.
    for (const ProfileValue& v : values)
        for (std::string_view part : {v.section, v.key, v.value})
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
        // Writers take turns by the file's lock, held from the read to the rename.
        SettingsLock lock(folder.Get(), name);
        if (const int error = lock.Acquire(kLockWaitMs))
            return error;
        RemoveStaleTemps(folder.Get(), name);

        // Start from the file as it is now: another program may have written it since it was loaded.
        std::string text;
        struct stat old
        {
        };
        const Descriptor oldFile(::openat(folder.Get(), name.c_str(), O_RDONLY | O_CLOEXEC));
        if (oldFile.Get() < 0 && errno != ENOENT)
            return errno;
        const bool exists = oldFile.Get() >= 0;
        if (exists)
            if (const int error = ReadOpen(oldFile.Get(), text, &old))
                return error;
        // The mode the written file gets: the one given, else the file's own.
        std::optional<mode_t> mode = m_fileMode;
        if (!mode && exists)
            mode = old.st_mode & 07777;
        for (const ProfileValue& v : values)
            text = SetKeyInText(text, v.section, v.key, v.value);

        // Written beside the file and renamed over it, so a reader never sees
        // half a file, with its mode from the start, so a private file stays private.
        std::string temp;
        Descriptor fd(CreateTemp(folder.Get(), name, mode ? 0600 : m_newFileMode, temp));
        if (fd.Get() < 0)
            return errno;
        int failure = FillTemp(fd.Get(), text, oldFile.Get(), exists ? &old : nullptr, mode);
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
        // holds the values. A file system that syncs no folder says EINVAL.
        if (fsync(folder.Get()) != 0 && errno != EINVAL) {
            m_writtenNotSynced = true;
            return errno;
        }
        return 0;
    } catch (const std::exception&) {
        return ENOMEM;
    }
}
