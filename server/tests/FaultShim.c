// Preloaded into the server program by its fault-injection test (LD_PRELOAD):
// fails about one in FAULT_SHIM_ONE_IN of the process's allocations and
// thread creations while a window is open, as a server meets a shortage of
// memory or threads at any point of its work.
// - SIGUSR1 opens the window for FAULT_SHIM_WINDOW_MS milliseconds; with
//   FAULT_SHIM_FROM_EXEC_MS set, the window opens that many milliseconds
//   after the program was started instead, as a start meets a shortage;
// - which calls fail follows from FAULT_SHIM_SEED and the order of the calls
//   (threads interleave, so a seed draws the same odds, not the same calls);
// - FAULT_SHIM_BURSTS (0 by default) splits the window into that many equal
//   parts, and every call fails for FAULT_SHIM_BURST_MS milliseconds (300 by
//   default) from the middle of each part on, as a sustained shortage: k
//   from 0, burst k begins (k + 1/2) parts after the window opened. With
//   FAULT_SHIM_ONE_IN 0, only the bursts fail;
// - malloc, calloc, realloc, posix_memalign, aligned_alloc, memalign, valloc
//   and pvalloc return null with errno ENOMEM; C++'s operator new gets its
//   memory from these, so it throws std::bad_alloc (its nothrow forms return
//   null); pthread_create returns EAGAIN, so std::thread throws
//   std::system_error;
// - with FAULT_SHIM_SOCKETS 1, socket, accept, accept4 and anonymous mmap
//   fail by the same draw, with errno ENOMEM, as the kernel's own calls do
//   when its memory runs short (the C library's internal maps, a thread's
//   stack among them, go on: pthread_create stands for those).
// At exit it writes how many calls it failed to standard error, and how
// many of them socket, accept and map calls, so that a test can tell its
// faults were met.
// The C library's own entry points do the allocating: memory taken here is
// given back by its free as any other.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <stdatomic.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t size);
extern void* __libc_calloc(size_t count, size_t size);
extern void* __libc_realloc(void* old, size_t size);
extern void* __libc_memalign(size_t alignment, size_t size);
extern void* __libc_valloc(size_t size);
extern void* __libc_pvalloc(size_t size);

typedef int (*CreateThread)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

static uint64_t g_oneIn;
static uint64_t g_seed;
static int64_t g_windowMs;
static int64_t g_bursts;
static int64_t g_burstMs;
static int g_sockets;
// The start of the open window in monotonic milliseconds, and its end; 0 while none was opened.
static _Atomic int64_t g_windowStart;
static _Atomic int64_t g_windowEnd;
static _Atomic uint64_t g_calls;
static _Atomic uint64_t g_failed;
static _Atomic uint64_t g_failedSockets;

static int64_t NowMs(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}

// splitmix64: a well-mixed number for each call from the seed.
static uint64_t Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

static int InBurst(int64_t now)
{
    if (g_bursts <= 0)
        return 0;
    const int64_t part = g_windowMs / g_bursts;
    const int64_t into = (now - atomic_load_explicit(&g_windowStart, memory_order_relaxed)) % part;
    return into >= part / 2 && into < part / 2 + g_burstMs;
}

static int Fails(void)
{
    const int64_t end = atomic_load_explicit(&g_windowEnd, memory_order_relaxed);
    if (end == 0)
        return 0;
    const int64_t now = NowMs();
    if (now >= end || now < atomic_load_explicit(&g_windowStart, memory_order_relaxed))
        return 0;
    if (InBurst(now)) {
        atomic_fetch_add_explicit(&g_failed, 1, memory_order_relaxed);
        return 1;
    }
    if (g_oneIn == 0)
        return 0;
    const uint64_t call = atomic_fetch_add_explicit(&g_calls, 1, memory_order_relaxed);
    if (Mix(g_seed ^ call) % g_oneIn != 0)
        return 0;
    atomic_fetch_add_explicit(&g_failed, 1, memory_order_relaxed);
    return 1;
}

void* malloc(size_t size)
{
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_calloc(count, size);
}

void* realloc(void* old, size_t size)
{
    // A realloc to size 0 frees: that never fails.
    if (size != 0 && Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(old, size);
}

void* memalign(size_t alignment, size_t size)
{
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    return memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    if (Fails())
        return ENOMEM;
    void* memory = __libc_memalign(alignment, size);
    if (!memory)
        return ENOMEM;
    *out = memory;
    return 0;
}

void* valloc(size_t size)
{
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_valloc(size);
}

void* pvalloc(size_t size)
{
    if (Fails()) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_pvalloc(size);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*body)(void*), void* argument)
{
    static _Atomic(CreateThread) real;
    CreateThread create = atomic_load(&real);
    if (!create) {
        create = (CreateThread)dlsym(RTLD_NEXT, "pthread_create");
        atomic_store(&real, create);
    }
    if (Fails())
        return EAGAIN;
    return create(thread, attributes, body, argument);
}

// The system calls themselves, not the C library's wrappers, which this
// library replaces.
int socket(int domain, int type, int protocol)
{
    if (g_sockets && Fails()) {
        atomic_fetch_add_explicit(&g_failedSockets, 1, memory_order_relaxed);
        errno = ENOMEM;
        return -1;
    }
    return (int)syscall(SYS_socket, domain, type, protocol);
}

int accept4(int fd, struct sockaddr* address, socklen_t* length, int flags)
{
    if (g_sockets && Fails()) {
        atomic_fetch_add_explicit(&g_failedSockets, 1, memory_order_relaxed);
        errno = ENOMEM;
        return -1;
    }
    return (int)syscall(SYS_accept4, fd, address, length, flags);
}

int accept(int fd, struct sockaddr* address, socklen_t* length)
{
    return accept4(fd, address, length, 0);
}

void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset)
{
    if (g_sockets && (flags & MAP_ANONYMOUS) && Fails()) {
        atomic_fetch_add_explicit(&g_failedSockets, 1, memory_order_relaxed);
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return (void*)syscall(SYS_mmap, address, length, protection, flags, fd, offset);
}

static void OpenWindow(int signal)
{
    (void)signal;
    const int64_t now = NowMs();
    atomic_store(&g_windowStart, now);
    atomic_store(&g_windowEnd, now + g_windowMs);
}

// "fault shim: failed <count><what>", written without the C library's
// formatting, which may allocate.
static void WriteCount(uint64_t failed, const char* what)
{
    char text[128];
    size_t at = 0;
    for (const char* c = "fault shim: failed "; *c; ++c)
        text[at++] = *c;
    char digits[24];
    size_t count = 0;
    do {
        digits[count++] = (char)('0' + failed % 10);
        failed /= 10;
    } while (failed > 0);
    while (count > 0)
        text[at++] = digits[--count];
    for (const char* c = what; *c && at < sizeof text - 1; ++c)
        text[at++] = *c;
    text[at++] = '\n';
    ssize_t written = write(2, text, at);
    (void)written;
}

__attribute__((destructor)) static void Report(void)
{
    WriteCount(atomic_load(&g_failed), " calls");
    if (g_sockets)
        WriteCount(atomic_load(&g_failedSockets), " socket, accept and map calls among them");
}

static uint64_t Setting(const char* name, uint64_t otherwise)
{
    const char* text = getenv(name);
    return text && *text ? strtoull(text, NULL, 10) : otherwise;
}

__attribute__((constructor)) static void Install(void)
{
    g_oneIn = Setting("FAULT_SHIM_ONE_IN", 0);
    g_seed = Setting("FAULT_SHIM_SEED", 1);
    g_windowMs = (int64_t)Setting("FAULT_SHIM_WINDOW_MS", 60000);
    g_bursts = (int64_t)Setting("FAULT_SHIM_BURSTS", 0);
    g_burstMs = (int64_t)Setting("FAULT_SHIM_BURST_MS", 300);
    g_sockets = Setting("FAULT_SHIM_SOCKETS", 0) != 0;
    const char* fromExec = getenv("FAULT_SHIM_FROM_EXEC_MS");
    if (fromExec && *fromExec) {
        const int64_t start = NowMs() + (int64_t)strtoull(fromExec, NULL, 10);
        atomic_store(&g_windowStart, start);
        atomic_store(&g_windowEnd, start + g_windowMs);
    }
    struct sigaction action = {0};
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    action.sa_handler = OpenWindow;
    sigaction(SIGUSR1, &action, NULL);
}
