#include "VcrFileReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {
bool ReadHeaderFrom(const CRawFile& file, VCRHEADER& header, std::string& why)
{
    uint8_t bytes[VCRHEADER::kSize];
    const int64_t got = file.ReadAt(0, bytes, sizeof bytes);
    if (got < 0) {
        why = std::string("cannot read the header: ") + std::strerror(errno);
        return false;
    }
    return VCRHEADER::Read(std::span(bytes, static_cast<size_t>(got)), header, why);
}
} // namespace

bool CVcrFileReader::ReadHeader(const std::string& path, VCRHEADER& header, std::string& why)
{
    CRawFile file;
    if (!file.OpenRead(path)) {
        why = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    return ReadHeaderFrom(file, header, why);
}

bool CVcrFileReader::Open(const std::string& path)
{
    m_error.clear();
    m_header = VCRHEADER{};
    if (!m_file.OpenRead(path)) {
        m_error = "cannot open " + path + ": " + std::strerror(errno);
        return false;
    }
    const int64_t length = m_file.Length();
    std::string why;
    if (length < 0 || !ReadHeaderFrom(m_file, m_header, why)) {
        m_error = path + ": " + (length < 0 ? std::string(std::strerror(errno)) : why);
        m_file.Close();
        return false;
    }
    const uint64_t fileLength = static_cast<uint64_t>(length);
    if (!m_blockIndex.Load(m_file, fileLength, m_header.blockIndex) ||
        !m_fileIndex.Load(m_file, fileLength, m_header.fileIndex)) {
        m_error = path + ": " + DamageText();
        m_file.Close();
        return false;
    }
    return true;
}

std::string CVcrFileReader::DamageText() const
{
    std::string text;
    if (m_blockIndex.Damaged())
        text = "block index: " + m_blockIndex.Damage();
    if (m_fileIndex.Damaged())
        text += (text.empty() ? "" : "; ") + std::string("file index: ") + m_fileIndex.Damage();
    return text;
}

bool CVcrFileReader::ReadAt(uint32_t offset, uint32_t length, std::vector<uint8_t>& data) const
{
    // A block's entry may run past the end of the file: nothing is allocated
    // for bytes that are not there.
    const int64_t fileLength = m_file.IsOpen() ? m_file.Length() : -1;
    const int64_t there = std::clamp<int64_t>(fileLength - int64_t{offset}, 0, int64_t{length});
    data.resize(static_cast<size_t>(there));
    const int64_t got = fileLength < 0 ? -1 : m_file.ReadAt(offset, data.data(), data.size());
    if (got < 0) {
        data.clear();
        return false;
    }
    data.resize(static_cast<size_t>(got));
    return true;
}

bool CVcrFileReader::ReadBlock(const VCRBLOCKENTRY& entry, std::vector<uint8_t>& data) const
{
    return ReadAt(entry.offset, entry.length, data);
}

bool CVcrFileReader::ReadEmbeddedFile(uint32_t id1, uint32_t id2, std::vector<uint8_t>& data) const
{
    const VCRFILEENTRY* entry = m_fileIndex.Find(id1, id2);
    if (!entry) {
        data.clear();
        return false;
    }
    return ReadAt(entry->offset, entry->length, data);
}
