#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

// A private-profile (INI) file with the rules the suite's settings were
// written for: section and key names match without regard to case, a missing
// file, section or key yields the caller's default, numbers read like atoi,
// and every text read is cut to the caller's limit.
//
// Reads see the file as it was when loaded; writes go to disk at once, as
// WritePrivateProfileString does, so several programs may share one file:
// each write takes the file's lock for its read-modify-write, so writers at
// once lose nothing, and replaces the file whole, so a reader or a crash
// never sees half of one. The lock is a file of its own beside the settings
// file, "<name>.lock", made by the writer as Qt's QLockFile makes one: only
// those who may replace the file (who may write its folder) can make it, so
// nobody else can hold a write up. A writer that ended without removing it
// leaves it stale, and the next write removes it. No write waits longer than
// kLockWaitMs for another writer: past that it fails with ENOLCK.
//
// A write keeps the old file's mode, owner, group, ACL and extended
// attributes as far as the writer may set them, and never gives anyone more
// access than the old file gave; it replaces the file, so a hard link to it
// is split. The temporary copies "<name>.tmp-XXXXXX" of writers killed in the
// middle of a write are removed by the next write, under the lock.
// One value of a write of many (ProfileFile::WriteStrings).
struct ProfileValue
{
    std::string_view section;
    std::string_view key;
    std::string_view value;
};

class ProfileFile
{
public:
    // The longest a write waits for another writer's lock.
    static constexpr int kLockWaitMs = 5000;
    // A lock whose writer cannot be asked (another user's) is taken for one a
    // writer left behind once it is this old; a write never takes as long.
    static constexpr int kStaleLockSeconds = 30;

    // Loads the whole of `path`, a NUL byte or other bytes that are no text
    // included. A missing or unreadable file reads as empty (Exists() is
    // false) and is created by the first write.
    explicit ProfileFile(std::string path);
    ~ProfileFile();
    ProfileFile(const ProfileFile&) = delete;
    ProfileFile& operator=(const ProfileFile&) = delete;

    const std::string& Path() const { return m_path; }
    bool Exists() const { return m_exists; }
    // Why the file reads as empty: the errno of its load (ENOENT when it is
    // missing, EACCES, EISDIR, ...); 0 once it was read or written.
    int LoadError() const { return m_loadError; }
    // Why the last write failed: the errno of the step that failed (EINVAL
    // for a line break, ELOOP for links in a loop, EACCES, ENOSPC, ...); 0
    // once one succeeded, and before any.
    int WriteError() const { return m_writeError; }

    bool HasKey(std::string_view section, std::string_view key) const;

    // The value, or `def` when absent, cut to at most `maxChars` bytes (never
    // inside a UTF-8 character). A buffer of n bytes on Windows holds n - 1.
    std::string GetString(std::string_view section, std::string_view key, std::string_view def,
                          size_t maxChars = 511) const;

    // The value read as a signed decimal number (atoi rules), or `def` when
    // the key is absent. A negative value reads as 0, as the Windows reader does.
    uint32_t GetInt(std::string_view section, std::string_view key, uint32_t def) const;

    // Sets the value and writes the file at once; false when it cannot be
    // written or a name or the value holds a line break (WriteError says
    // why, ENOLCK when another writer held the file's lock for kLockWaitMs),
    // and then the file is as it was, unless only the sync of its folder
    // after the rename failed: the value is in the file then, but may not
    // last a power cut, and WrittenButNotSynced() says so. Only the key's value
    // changes: every other byte of the file, its mode (unless SetFileMode
    // gave one), owner, group, ACL and extended attributes stay as they
    // were. The owner and group stay when the writer may give them (root; an
    // owner a group it is in); otherwise the file becomes the writer's, as
    // with any editor's save. Through a symbolic link, the file the link
    // names is written and the link stays. The new file is on disk, its name
    // in the folder too, once the write returns.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

    // Sets every value, in order, with one write of the file as WriteString
    // makes it (one read, one temporary file, one rename): all of them or,
    // when it fails, none. A later value of the same key counts.
    bool WriteStrings(std::span<const ProfileValue> values);

    // Whether the last write that failed replaced the file all the same: only
    // the sync of its folder failed, so the file holds the values set, but a
    // power cut may yet bring back the old file.
    bool WrittenButNotSynced() const { return m_writtenNotSynced; }

    // The mode a file that the first write creates gets (before the umask).
    void SetNewFileMode(mode_t mode) { m_newFileMode = mode; }
    // The mode every write leaves the file with, whatever mode it had: for a
    // file that holds a secret. The file never has another on the way. A file
    // with an ACL of its own keeps it (the named users and groups, the
    // owning group and the mask, which the mode's group bits show); the
    // owner's and others' bits are the mode's.
    void SetFileMode(mode_t mode) { m_fileMode = mode; }

private:
    struct Impl;
    // The work of a write: 0, or the errno of the step that failed.
    int Write(std::span<const ProfileValue> values);

    std::string m_path;
    bool m_exists = false;
    int m_loadError = 0;
    int m_writeError = 0;
    bool m_writtenNotSynced = false;
    mode_t m_newFileMode = 0666;
    std::optional<mode_t> m_fileMode;
    std::unique_ptr<Impl> m_impl;
};

// atoi as the settings readers use it: leading blanks skipped, an optional
// sign, the digits up to the first other character; 0 when there are none.
// Values beyond the range of a 32-bit int saturate.
int32_t ProfileAtoi(std::string_view text);
