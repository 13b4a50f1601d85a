#pragma once
#include <cstdint>
#include <memory>
#include <optional>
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
// each write takes the folder's lock (flock on the folder) for its
// read-modify-write, so writers at once lose nothing, and replaces the file
// whole, so a reader or a crash never sees half of one.
class ProfileFile
{
public:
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
    // why), and then the file is as it was, unless only the sync of its
    // folder after the rename failed (the value is in the file then, but may
    // not last a power cut). Only the key's value changes:
    // every other byte of the file, its mode (unless SetFileMode gave one),
    // owner and group stay as they were. The owner and group stay when the
    // writer may give them (root; an owner a group it is in); otherwise the
    // file becomes the writer's, as with any editor's save. Through a symbolic
    // link, the file the link names is written and the link stays. The new
    // file is on disk, its name in the folder too, once the write returns.
    bool WriteString(std::string_view section, std::string_view key, std::string_view value);

    // The mode a file that the first write creates gets (before the umask).
    void SetNewFileMode(mode_t mode) { m_newFileMode = mode; }
    // The mode every write leaves the file with, whatever mode it had: for a
    // file that holds a secret. The file never has another on the way.
    void SetFileMode(mode_t mode) { m_fileMode = mode; }

private:
    struct Impl;
    // WriteString's work: 0, or the errno of the step that failed.
    int Write(std::string_view section, std::string_view key, std::string_view value);

    std::string m_path;
    bool m_exists = false;
    int m_loadError = 0;
    int m_writeError = 0;
    mode_t m_newFileMode = 0666;
    std::optional<mode_t> m_fileMode;
    std::unique_ptr<Impl> m_impl;
};

// atoi as the settings readers use it: leading blanks skipped, an optional
// sign, the digits up to the first other character; 0 when there are none.
// Values beyond the range of a 32-bit int saturate.
int32_t ProfileAtoi(std::string_view text);
