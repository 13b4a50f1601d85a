// Feeds arbitrary bytes to the recording reader as a file, and walks what it
// accepts the way playback does: every stream's blocks, their records, the
// layout ops, and every embedded file.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "VcrFileReader.h"
#include "VcrLayoutOp.h"
#include "VcrRecord.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const int fd = memfd_create("vcr-fuzz", MFD_CLOEXEC);
    if (fd < 0 || ftruncate(fd, 0) != 0)
        return 0;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = pwrite(fd, data + done, size - done, static_cast<off_t>(done));
        if (n <= 0)
            return 0;
        done += static_cast<size_t>(n);
    }
    CVcrFileReader reader;
    if (!reader.Open("/proc/self/fd/" + std::to_string(fd)))
        return 0;
    std::vector<uint8_t> block;
    for (uint32_t type = VCR_STREAM_AUDIO; type <= VCR_STREAM_CHAT; ++type) {
        for (const VCRBLOCKENTRY& entry : reader.StreamBlocks(type)) {
            if (!reader.ReadBlock(entry, block))
                continue;
            CVcrRecordWalker walker(block.data(), block.size(), reader.Header().duration);
            VcrRecordView record;
            while (walker.Next(record)) {
                VcrLayoutOp op;
                if (type == VCR_STREAM_COMMAND)
                    VcrLayoutOp::Decode({record.data, record.length}, op);
            }
        }
    }
    for (const VCRFILEENTRY& entry : reader.FileIndex().Entries())
        reader.ReadEmbeddedFile(entry.id1, entry.id2, block);
    return 0;
}
