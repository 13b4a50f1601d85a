#pragma once
#include <string>

// A file error of the recording writer, kept until the recorder asks for it:
// the cause in the numbering recorders have always reported (13 is a full
// disk), the system's error code (-1 when there is none) and the file.
struct CRecordFileException
{
    static constexpr int kGeneric = 1;
    static constexpr int kFileNotFound = 2;
    static constexpr int kBadPath = 3;
    static constexpr int kTooManyOpenFiles = 4;
    static constexpr int kAccessDenied = 5;
    static constexpr int kHardIo = 10;
    static constexpr int kDiskFull = 13;

    int cause = kGeneric;
    int osError = -1;
    std::string fileName;

    // The cause of an errno value: ENOSPC and EDQUOT are a full disk.
    static int CauseOf(int osError);
    bool DiskFull() const { return cause == kDiskFull; }
};
