#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Clock.h"
#include "IndexChainWriter.h"
#include "RawFile.h"

// Why the last operation of a writer failed.
enum class VcrWriteFailure
{
    None,
    NotOpen,     // no recording file is open
    BadArgument, // unknown stream type or an empty block
    TooLarge,    // the file would pass the last offset a u32 can index
    Source,      // the file to embed could not be opened or read
    Create,      // the recording file could not be created (osError says why)
    Write,       // the recording file could not be written (osError says why)
};

struct VcrWriteError
{
    VcrWriteFailure failure = VcrWriteFailure::None;
    int osError = 0;
    std::string text;
};

// Grows one recording file front to back: the header, then blocks and embedded
// files, each followed by its index entry. A failed block or file is cut off
// again, so the file ends after the last whole one. The duration is written
// before an index entry, so every indexed record lies within it.
//
// AppendBlock and AppendFile flush each item. A writer with several items at
// hand writes their bytes with WriteBlockData and WriteFileData and then
// commits them with one flush: the bytes reach the disk before their entries
// are written, so an entry on disk always names a whole block; the entries
// reach the disk with the next Commit or with Close.
class CVcrFileWriter
{
public:
    // maxFileSize lets tests reach the size limit without writing gigabytes.
    explicit CVcrFileWriter(const Clock& clock = Clock::System(), uint64_t maxFileSize = kVcrMaxFileSize);
    ~CVcrFileWriter() { Close(); }
    CVcrFileWriter(const CVcrFileWriter&) = delete;
    CVcrFileWriter& operator=(const CVcrFileWriter&) = delete;

    // Creates the file and writes its header; the duration is measured from
    // here. An existing file is emptied, unless `exclusive`: then a taken name
    // fails with osError EEXIST and the new file is its owner's alone.
    bool Create(const std::string& path, const std::string& meetingName, bool exclusive = false);
    bool AppendBlock(uint32_t streamType, uint32_t blockTime, const uint8_t* data, uint32_t length);
    // Copies the file at sourcePath whole into the recording under (id1, id2).
    bool AppendFile(const std::string& sourcePath, uint32_t id1, uint32_t id2);

    // The bytes of a block or an embedded file, indexed by the next Commit.
    bool WriteBlockData(uint32_t streamType, uint32_t blockTime, const uint8_t* data, uint32_t length);
    bool WriteFileData(const std::string& sourcePath, uint32_t id1, uint32_t id2);
    // Flushes, then writes the duration and the entries of the items written since.
    bool Commit();
    // Writes the entries still pending and the final duration, flushes and closes.
    void Close();

    bool IsOpen() const { return m_file.IsOpen(); }
    const std::string& Path() const { return m_path; }
    uint64_t FileLength() const { return m_end; }
    const VcrWriteError& Error() const { return m_error; }

private:
    struct PendingEntry
    {
        bool embedded = false;
        VCRBLOCKENTRY block;
        VCRFILEENTRY file;
    };

    bool Fail(VcrWriteFailure failure, int osError, std::string text);
    bool FailTooLarge();
    bool FailWrite(const char* what);
    // Cuts the file back to `length` after a failed append.
    void CutBack(uint64_t length);
    // Whether `length` more bytes and the index pages that one more entry of
    // the chain may need still fit below the size limit.
    bool Fits(uint64_t length, const CIndexChainWriter& chain, bool embedded) const;
    bool WriteDuration();
    // The duration, then the pending entries in the order of their items.
    bool IndexPending();
    bool Sync();

    const Clock& m_clock;
    uint64_t m_maxFileSize;
    CRawFile m_file;
    std::string m_path;
    uint64_t m_end = 0;
    uint32_t m_startTick = 0;
    CBlockIndexWriter m_blockIndex;
    CFileIndexWriter m_fileIndex;
    std::vector<PendingEntry> m_pending;
    VcrWriteError m_error;
};
