// Preloaded into the server program by its limits test (LD_PRELOAD), to bring
// about within the process alone what a server grown to the machine's limits
// meets, without a change to the system's settings:
// - SIGUSR1 fills the process's memory maps up to the system's limit,
//   vm.max_map_count; the next SIGUSR1 gives them back;
// - SIGUSR2 sets the process's soft limit of processes and threads
//   (RLIMIT_NPROC, ulimit -u) to 0, so that no thread can be made; the next
//   SIGUSR2 puts the limit back. It only holds for a user other than root;
// - with SHORTAGE_SHIM_THREADS_FROM=n, the n-th thread the process makes
//   (pthread_create, counted from 1) and every one after it cannot be made,
//   as at a limit of threads (EAGAIN);
// - with SHORTAGE_SHIM_OLD_KERNEL set, madvise(MADV_GUARD_INSTALL) is refused
//   as a kernel before Linux 6.13 (Debian 12's) refuses it: each thread's
//   guard page is then a map of its own, and the participants' stacks, not
//   other allocations, are what a server at the limit of maps cannot get.
// The handlers make only async-signal-safe calls.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stddef.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

enum
{
    kRegions = 8,
    kGuardInstall = 102,
};

static struct
{
    char* base;
    size_t bytes;
} g_regions[kRegions];
static int g_filled;
static struct rlimit g_threads;
static int g_threadsLimited;
static int g_oldKernel;

int madvise(void* address, size_t length, int advice)
{
    if (g_oldKernel && advice == kGuardInstall) {
        errno = EINVAL;
        return -1;
    }
    return (int)syscall(SYS_madvise, address, length, advice);
}

static long g_threadsFrom;
static long g_threadsMade;

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static Create real;
    if (!real)
        real = (Create)dlsym(RTLD_NEXT, "pthread_create");
    if (g_threadsFrom > 0 && __atomic_add_fetch(&g_threadsMade, 1, __ATOMIC_SEQ_CST) >= g_threadsFrom)
        return EAGAIN;
    return real(thread, attributes, start, argument);
}

static long ReadNumber(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    char text[32];
    const ssize_t got = read(fd, text, sizeof text);
    close(fd);
    long value = 0;
    for (ssize_t i = 0; i < got && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value * 10 + (text[i] - '0');
    return got > 0 ? value : -1;
}

static long MapCount(void)
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    static char buffer[65536];
    long lines = 0;
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            lines += buffer[i] == '\n';
    close(fd);
    return lines;
}

// One mapping of `pages` pages, every other one made readable: as many maps
// in the process's count as pages, less any merged with a neighbour.
static int AddMaps(int region, long pages)
{
    const size_t page = (size_t)sysconf(_SC_PAGESIZE);
    char* base = mmap(NULL, (size_t)pages * page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return 0;
    g_regions[region].base = base;
    g_regions[region].bytes = (size_t)pages * page;
    for (long i = 1; i < pages; i += 2)
        if (mprotect(base + (size_t)i * page, page, PROT_READ) != 0)
            break;
    return 1;
}

static void ToggleMaps(int signal)
{
    (void)signal;
    const int saved = errno;
    if (g_filled) {
        for (int i = 0; i < kRegions; ++i)
            if (g_regions[i].base) {
                munmap(g_regions[i].base, g_regions[i].bytes);
                g_regions[i].base = NULL;
            }
        g_filled = 0;
        errno = saved;
        return;
    }
    const long limit = ReadNumber("/proc/sys/vm/max_map_count");
    // Merges with neighbours leave a few short of the limit: top up.
    for (int region = 0; region < kRegions && limit > 0; ++region) {
        const long missing = limit - MapCount();
        if (missing <= 0 || !AddMaps(region, missing))
            break;
    }
    g_filled = 1;
    errno = saved;
}

static void ToggleThreads(int signal)
{
    (void)signal;
    const int saved = errno;
    if (g_threadsLimited) {
        syscall(SYS_prlimit64, 0, RLIMIT_NPROC, &g_threads, NULL);
        g_threadsLimited = 0;
    } else if (syscall(SYS_prlimit64, 0, RLIMIT_NPROC, NULL, &g_threads) == 0) {
        struct rlimit none = g_threads;
        none.rlim_cur = 0;
        g_threadsLimited = syscall(SYS_prlimit64, 0, RLIMIT_NPROC, &none, NULL) == 0;
    }
    errno = saved;
}

__attribute__((constructor)) static void Install(void)
{
    g_oldKernel = getenv("SHORTAGE_SHIM_OLD_KERNEL") != NULL;
    const char* threadsFrom = getenv("SHORTAGE_SHIM_THREADS_FROM");
    g_threadsFrom = threadsFrom ? atol(threadsFrom) : 0;
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = ToggleMaps;
    sigaction(SIGUSR1, &action, NULL);
    action.sa_handler = ToggleThreads;
    sigaction(SIGUSR2, &action, NULL);
}
