#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// A file descriptor with positioned reads and writes that loop over short
// transfers and EINTR. Failures leave errno set for the caller.
class CRawFile
{
public:
    CRawFile() = default;
    ~CRawFile() { Close(); }
    CRawFile(const CRawFile&) = delete;
    CRawFile& operator=(const CRawFile&) = delete;

    // Only a regular file opens; anything else (a FIFO, a device, a folder)
    // is refused at once, with errno EINVAL (EISDIR for a folder).
    bool OpenRead(const std::string& path);
    // Creates the file, or empties an existing one, for reading and writing.
    bool Create(const std::string& path);
    // Creates a new file readable and writable by its owner only; fails with
    // EEXIST when the name is taken, so nothing already there is emptied.
    bool CreateExclusive(const std::string& path);
    bool IsOpen() const { return m_fd >= 0; }
    void Close();

    bool WriteAt(uint64_t offset, const void* data, size_t length);
    // The bytes read, fewer at the end of the file; -1 on a read error.
    int64_t ReadAt(uint64_t offset, void* data, size_t length) const;
    // Reads from the current position (a source being copied); -1 on error.
    int64_t ReadNext(void* data, size_t length);
    bool Truncate(uint64_t length);
    bool Sync();
    // Starts writing the range to the disk without waiting for it, so that a
    // later Sync finds little left to do.
    void StartWriteback(uint64_t offset, uint64_t length);
    // The file's length now; -1 on error.
    int64_t Length() const;

private:
    int m_fd = -1;
};
