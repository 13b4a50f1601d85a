#pragma once
// Makes the sync of a folder fail, for tests of settings writes whose only
// failure is that sync: this program's fsync stands in for the C library's
// (the writes are linked in). Include it in one source file of a test
// program only, since it defines fsync.
#include <dlfcn.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>

// The sync of a folder fails with this errno while it is not 0.
inline std::atomic<int> g_folderSyncError{0};

extern "C" int fsync(int fd)
{
    using Fsync = int (*)(int);
    static const Fsync real = reinterpret_cast<Fsync>(dlsym(RTLD_NEXT, "fsync"));
    struct stat st
    {
    };
    if (const int error = g_folderSyncError.load(); error && fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = error;
        return -1;
    }
    return real(fd);
}
