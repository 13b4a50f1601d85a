#include "VcrFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "ByteOrder.h"

CVcrFileWriter::CVcrFileWriter(const Clock& clock, uint64_t maxFileSize)
    : m_clock(clock), m_maxFileSize(std::min(maxFileSize, kVcrMaxFileSize))
{}

bool CVcrFileWriter::Fail(VcrWriteFailure failure, int osError, std::string text)
{
    m_error = {failure, osError, std::move(text)};
    return false;
}

bool CVcrFileWriter::FailTooLarge()
{
    return Fail(VcrWriteFailure::TooLarge, EFBIG,
                "recording file " + m_path + " cannot grow past 4 GiB, the last offset its index can hold");
}

bool CVcrFileWriter::FailWrite(const char* what)
{
    const int err = errno;
    return Fail(VcrWriteFailure::Write, err, std::string(what) + " " + m_path + ": " + std::strerror(err));
}

void CVcrFileWriter::CutBack(uint64_t length)
{
    const int err = errno;
    m_file.Truncate(length);
    errno = err;
}

bool CVcrFileWriter::Create(const std::string& path, const std::string& meetingName, bool exclusive)
{
    Close();
    m_path = path;
    m_blockIndex = CBlockIndexWriter();
    m_fileIndex = CFileIndexWriter();
    m_pending.clear();
    m_error = {};
    if (!(exclusive ? m_file.CreateExclusive(path) : m_file.Create(path))) {
        const int err = errno;
        return Fail(VcrWriteFailure::Create, err,
                    "cannot create recording file " + path + ": " + std::strerror(err));
    }
    m_startTick = m_clock.TickMs();
    const VCRHEADER header =
        VCRHEADER::ForNewRecording(meetingName, static_cast<uint32_t>(m_clock.WallSeconds()));
    uint8_t bytes[VCRHEADER::kSize];
    header.Write(bytes);
    if (!m_file.WriteAt(0, bytes, sizeof bytes)) {
        FailWrite("cannot write the header of");
        m_file.Close();
        return false;
    }
    m_end = VCRHEADER::kSize;
    return true;
}

bool CVcrFileWriter::Fits(uint64_t length, const CIndexChainWriter& chain, bool embedded) const
{
    // Entries of this chain that wait for a commit, this one included.
    uint64_t entries = 1;
    for (const PendingEntry& p : m_pending)
        entries += p.embedded == embedded ? 1 : 0;
    const uint64_t used = chain.PageOffset() == kVcrNoOffset ? VCRINDEXPAGE::kEntries : chain.PageCount();
    const uint64_t total = used + entries;
    const uint64_t pages =
        total <= VCRINDEXPAGE::kEntries
            ? 0
            : (total - VCRINDEXPAGE::kEntries + VCRINDEXPAGE::kEntries - 1) / VCRINDEXPAGE::kEntries;
    return m_end + length + pages * VCRINDEXPAGE::kSize <= m_maxFileSize;
}

bool CVcrFileWriter::WriteBlockData(uint32_t streamType, uint32_t blockTime, const uint8_t* data,
                                    uint32_t length)
{
    if (!IsOpen())
        return Fail(VcrWriteFailure::NotOpen, 0, "no recording file is open");
    if (!IsVcrStreamType(streamType) || data == nullptr || length == 0)
        return Fail(VcrWriteFailure::BadArgument, EINVAL, "a block needs a stream type from 1 to 5 and data");
    if (!Fits(length, m_blockIndex, false))
        return FailTooLarge();
    const uint64_t before = m_end;
    if (!m_file.WriteAt(before, data, length)) {
        CutBack(before);
        return FailWrite("cannot write a block to");
    }
    m_end = before + length;
    m_file.StartWriteback(before, length);
    PendingEntry pending;
    pending.block = {streamType, blockTime, static_cast<uint32_t>(before), length, 0};
    m_pending.push_back(pending);
    return true;
}

bool CVcrFileWriter::WriteFileData(const std::string& sourcePath, uint32_t id1, uint32_t id2)
{
    if (!IsOpen())
        return Fail(VcrWriteFailure::NotOpen, 0, "no recording file is open");
    CRawFile source;
    if (!source.OpenRead(sourcePath)) {
        const int err = errno;
        return Fail(VcrWriteFailure::Source, err, "cannot open " + sourcePath + ": " + std::strerror(err));
    }
    const int64_t sourceLength = source.Length();
    if (sourceLength < 0) {
        const int err = errno;
        return Fail(VcrWriteFailure::Source, err, "cannot read " + sourcePath + ": " + std::strerror(err));
    }
    if (!Fits(static_cast<uint64_t>(sourceLength), m_fileIndex, true))
        return FailTooLarge();
    const uint64_t before = m_end;
    // The copy stops at the length the source had when it was opened, so a
    // source that grows meanwhile (the recording itself, a log) cannot keep it going.
    const uint64_t wanted = static_cast<uint64_t>(sourceLength);
    std::vector<uint8_t> piece(kVcrCopyPiece);
    uint64_t copied = 0;
    while (copied < wanted) {
        const size_t ask = static_cast<size_t>(std::min<uint64_t>(piece.size(), wanted - copied));
        const int64_t n = source.ReadNext(piece.data(), ask);
        if (n < 0) {
            const int err = errno;
            m_file.Truncate(before);
            return Fail(VcrWriteFailure::Source, err,
                        "cannot read " + sourcePath + ": " + std::strerror(err));
        }
        if (n > 0 && !m_file.WriteAt(before + copied, piece.data(), static_cast<size_t>(n))) {
            CutBack(before);
            return FailWrite("cannot embed a file into");
        }
        copied += static_cast<uint64_t>(n);
        if (static_cast<size_t>(n) < ask)
            break;
    }
    // The length is what was copied: a source that shrank while it was read
    // must not give an entry that reaches past the bytes really written.
    m_end = before + copied;
    PendingEntry pending;
    pending.embedded = true;
    pending.file = {id1, id2, static_cast<uint32_t>(before), static_cast<uint32_t>(copied), 0};
    m_pending.push_back(pending);
    return true;
}

bool CVcrFileWriter::AppendBlock(uint32_t streamType, uint32_t blockTime, const uint8_t* data,
                                 uint32_t length)
{
    return WriteBlockData(streamType, blockTime, data, length) && IndexPending() && Sync();
}

bool CVcrFileWriter::AppendFile(const std::string& sourcePath, uint32_t id1, uint32_t id2)
{
    return WriteFileData(sourcePath, id1, id2) && IndexPending() && Sync();
}

bool CVcrFileWriter::Commit()
{
    if (!IsOpen())
        return Fail(VcrWriteFailure::NotOpen, 0, "no recording file is open");
    return Sync() && IndexPending();
}

bool CVcrFileWriter::WriteDuration()
{
    uint8_t duration[4];
    byteorder::PutLe32(duration, 0, m_clock.TickMs() - m_startTick);
    if (!m_file.WriteAt(VCRHEADER::kDurationOffset, duration, sizeof duration))
        return FailWrite("cannot write the duration of");
    return true;
}

bool CVcrFileWriter::IndexPending()
{
    if (!WriteDuration()) {
        // The items stay unindexed; cut off what the index does not reach.
        if (!m_pending.empty()) {
            const PendingEntry& first = m_pending.front();
            m_end = first.embedded ? first.file.offset : first.block.offset;
            CutBack(m_end);
        }
        m_pending.clear();
        return false;
    }
    const uint64_t dataEnd = m_end;
    for (const PendingEntry& p : m_pending) {
        const bool added =
            p.embedded ? m_fileIndex.Add(m_file, m_end, p.file) : m_blockIndex.Add(m_file, m_end, p.block);
        if (added)
            continue;
        // Without a page added by this commit the unindexed items are the end
        // of the file and go; a page already added must stay, so only what the
        // failed entry began is cut.
        const uint64_t cut = m_end == dataEnd ? (p.embedded ? p.file.offset : p.block.offset) : m_end;
        m_pending.clear();
        CutBack(cut);
        m_end = cut;
        return FailWrite(p.embedded ? "cannot index an embedded file of" : "cannot index a block of");
    }
    m_pending.clear();
    return true;
}

bool CVcrFileWriter::Sync()
{
    if (!m_file.Sync())
        return FailWrite("cannot flush");
    return true;
}

void CVcrFileWriter::Close()
{
    if (!IsOpen())
        return;
    if (IndexPending())
        Sync();
    m_file.Close();
}
