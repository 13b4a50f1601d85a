#include "RecordFileException.h"

#include <cerrno>

int CRecordFileException::CauseOf(int osError)
{
    switch (osError) {
    case ENOSPC:
    case EDQUOT:
        return kDiskFull;
    case ENOENT:
        return kFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
        return kBadPath;
    case EMFILE:
    case ENFILE:
        return kTooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
        return kAccessDenied;
    case EIO:
        return kHardIo;
    default:
        return kGeneric;
    }
}
