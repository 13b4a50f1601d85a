#include "ThreadShortage.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "ServerLogger.h"

namespace {
// A thread's stack takes two maps; a failure this close to the limit was the
// limit's, even if some maps were given back since.
constexpr size_t kNearLimit = 64;

std::string Number(const char* path)
{
    std::ifstream in(path);
    std::string value;
    in >> value;
    return value.empty() ? "unknown" : value;
}

// A soft limit as ulimit shows it, in `unit` bytes named `unitName`.
std::string Limit(int resource, rlim_t unit = 1, const char* unitName = "")
{
    rlimit limit{};
    if (getrlimit(static_cast<__rlimit_resource>(resource), &limit) != 0)
        return "unknown";
    return limit.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(limit.rlim_cur / unit) + unitName;
}
} // namespace

size_t ThreadShortage::MapCount()
{
    const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    size_t lines = 0;
    char buffer[16384];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        for (ssize_t i = 0; i < got; ++i)
            lines += buffer[i] == '\n' ? 1 : 0;
    close(fd);
    return lines;
}

size_t ThreadShortage::MapCountLimit()
{
    size_t limit = 0;
    std::ifstream("/proc/sys/vm/max_map_count") >> limit;
    return limit;
}

namespace {
// True when a thread's stack of the default size would not fit under the
// process's address-space limit: the C library reports that failure of a
// thread made on a stack of its own as EAGAIN, as it does the limit of threads.
bool NoRoomForAStack()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    size_t stack = 0;
    pthread_attr_t attributes;
    if (pthread_getattr_default_np(&attributes) == 0) {
        pthread_attr_getstacksize(&attributes, &stack);
        pthread_attr_destroy(&attributes);
    }
    size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * static_cast<size_t>(sysconf(_SC_PAGESIZE)) + stack > limit.rlim_cur;
}

// The threads of this process, from the "Threads:" line of its status.
std::string ProcessThreads()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("Threads:", 0) == 0)
            return std::to_string(std::strtoul(line.c_str() + 8, nullptr, 10));
    return "unknown";
}

// The threads of the whole system: the count after the slash in the fourth
// field of /proc/loadavg ("0.00 0.01 0.05 1/234 5678").
std::string SystemThreads()
{
    std::ifstream in("/proc/loadavg");
    std::string field;
    for (int i = 0; i < 4 && in >> field;)
        ++i;
    const size_t slash = field.find('/');
    return slash == std::string::npos ? "unknown" : field.substr(slash + 1);
}
} // namespace

std::string ThreadShortage::Why(int error)
{
    if (error == ENOMEM || (error == EAGAIN && NoRoomForAStack())) {
        const size_t limit = MapCountLimit();
        const size_t count = MapCount();
        if (limit > 0 && count + kNearLimit >= limit)
            return "memory maps: " + std::to_string(count) + " in use, vm.max_map_count " +
                   std::to_string(limit);
        return "memory: no room for a thread's stack; ulimit -v " + Limit(RLIMIT_AS, 1024, " KB");
    }
    // One failure says a thread could not be made, not that a limit was met:
    // the counts beside the limits tell the operator which, if any, it was.
    if (error == EAGAIN)
        return "threads: one thread could not be made (" + std::string(std::strerror(error)) + "), with " +
               ProcessThreads() + " threads in this process and " + SystemThreads() +
               " in the system; the limits: ulimit -u " + Limit(RLIMIT_NPROC) + ", kernel.threads-max " +
               Number("/proc/sys/kernel/threads-max") + ", kernel.pid_max " +
               Number("/proc/sys/kernel/pid_max") + ", or the service's TasksMax";
    return std::string("threads: ") + std::strerror(error);
}

void ThreadShortage::LogStartFailure(const char* what, int error) noexcept
{
    ServerLogger* const log = ServerLogger::Process();
    if (error != 0 && log) {
        // The reason reads /proc and allocates: without the memory for it,
        // the line goes with the error's name alone.
        try {
            log->Log(ServerLogger::kError, "Server cannot start: no thread for %s (%s).", what,
                     Why(error).c_str());
            return;
        } catch (const std::bad_alloc&) {
        }
    }
    char line[ServerLogger::kLineBytes];
    if (error == 0) {
        std::snprintf(line, sizeof line, "Server cannot start: no memory for %s.", what);
    } else {
        const char* name = strerrordesc_np(error);
        std::snprintf(line, sizeof line, "Server cannot start: no thread for %s (threads: %s).", what,
                      name ? name : "unknown error");
    }
    if (log) {
        log->Log(ServerLogger::kError, "%s", line);
        return;
    }
    // Before the logger the console's error stream is all there is, as for
    // the logger's own complaint that its file cannot be made.
    const size_t length = std::strlen(line);
    line[length] = '\n';
    (void)!write(STDERR_FILENO, line, length + 1);
}
