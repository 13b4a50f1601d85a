// The crash handler itself. It runs after a fault, on any thread, on the
// thread's alternate stack, while other threads may hold any lock (the
// allocator's, the logger's): it calls only async-signal-safe functions and
// formats every number by hand. A test checks this file's object for calls
// outside that list, and it is built without sanitizer instrumentation.
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include "CrashReport.h"
#include "CrashReportState.h"

namespace crash_report {
State g_state;
}

namespace {
using crash_report::g_state;

struct NamedCode
{
    uint32_t code;
    const char* name;
};

constexpr NamedCode kExceptionNames[] = {
    {0x80000001u, "GUARD_PAGE"},
    {0x80000002u, "DATATYPE_MISALIGNMENT"},
    {0x80000003u, "BREAKPOINT"},
    {0x80000004u, "SINGLE_STEP"},
    {0xC0000005u, "ACCESS_VIOLATION"},
    {0xC0000006u, "IN_PAGE_ERROR"},
    {0xC0000008u, "INVALID_HANDLE"},
    {0xC000001Du, "ILLEGAL_INSTRUCTION"},
    {0xC0000025u, "NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, "INVALID_DISPOSITION"},
    {0xC000008Cu, "ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, "FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, "FLT_INEXACT_RESULT"},
    {0xC0000090u, "FLT_INVALID_OPERATION"},
    {0xC0000091u, "FLT_OVERFLOW"},
    {0xC0000092u, "FLT_STACK_CHECK"},
    {0xC0000093u, "FLT_UNDERFLOW"},
    {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, "INT_OVERFLOW"},
    {0xC0000096u, "PRIV_INSTRUCTION"},
    {0xC00000FDu, "STACK_OVERFLOW"},
};

// The system's own text of a signal whose code has no name in the table
// (strsignal may allocate and reads the locale).
const char* SignalText(int signal)
{
    switch (signal) {
    case SIGSEGV:
        return "Segmentation fault";
    case SIGBUS:
        return "Bus error";
    case SIGILL:
        return "Illegal instruction";
    case SIGFPE:
        return "Floating point exception";
    case SIGTRAP:
        return "Trace/breakpoint trap";
    case SIGABRT:
        return "Aborted";
    default:
        return "Unknown signal";
    }
}

// One item of the report, gathered here and written to every output at once.
class Out
{
public:
    void AddFd(int fd, bool pollFirst)
    {
        if (fd >= 0 && m_count < 3) {
            m_fds[m_count] = fd;
            m_pollFirst[m_count] = pollFirst;
            ++m_count;
        }
    }
    void Put(const char* text) { Put(text, strlen(text)); }
    void Put(const char* text, size_t length)
    {
        for (size_t i = 0; i < length; ++i) {
            if (m_length == sizeof m_buffer)
                Flush();
            m_buffer[m_length++] = text[i];
        }
    }
    void Hex(uint64_t value, int digits)
    {
        char text[16];
        for (int i = digits - 1; i >= 0; --i, value >>= 4)
            text[i] = "0123456789ABCDEF"[value & 0xF];
        Put(text, static_cast<size_t>(digits));
    }
    // Decimal, padded on the left with blanks to `width`, as "%*d" does.
    void Dec(int64_t value, int width)
    {
        char text[24];
        int n = 0;
        const bool negative = value < 0;
        uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
        do {
            text[sizeof text - 1 - n++] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude);
        if (negative)
            text[sizeof text - 1 - n++] = '-';
        for (int pad = width - n; pad > 0; --pad)
            Put(" ", 1);
        Put(text + sizeof text - n, static_cast<size_t>(n));
    }
    // Room left before the next Put would write out the buffer.
    size_t Room() const { return sizeof m_buffer - m_length; }

    void Flush()
    {
        for (int i = 0; i < m_count; ++i) {
            if (m_pollFirst[i]) {
                // The console gets what it can take now; a stalled reader must
                // not keep the process from dying.
                pollfd out{m_fds[i], POLLOUT, 0};
                if (poll(&out, 1, 0) != 1 || !(out.revents & POLLOUT)) {
                    continue;
                }
                (void)!write(m_fds[i], m_buffer, m_length);
                continue;
            }
            size_t done = 0;
            while (done < m_length) {
                const ssize_t n = write(m_fds[i], m_buffer + done, m_length - done);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                done += static_cast<size_t>(n);
            }
        }
        m_length = 0;
    }

private:
    int m_fds[3] = {-1, -1, -1};
    bool m_pollFirst[3] = {};
    int m_count = 0;
    // Room for many call-stack rows, each with its module path, per write.
    char m_buffer[16384];
    size_t m_length = 0;
};

// One mapping of /proc/self/maps: its range, whether it can be read, its path
// and its number among the consecutive mappings of that path (from 1).
struct Mapping
{
    uintptr_t start = 0;
    uintptr_t end = 0;
    bool readable = false;
    uint32_t section = 0;
    char path[4096] = {};
};

bool ParseHex(const char*& p, const char* end, uintptr_t& value)
{
    value = 0;
    const char* begin = p;
    for (; p < end; ++p) {
        const char c = *p;
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0)
            break;
        value = value << 4 | static_cast<uintptr_t>(digit);
    }
    return p > begin;
}

// Reads /proc/self/maps in pieces into static buffers (no allocation) and
// finds the mapping that holds `address`.
class MapsReader
{
public:
    bool Find(uintptr_t address, Mapping& found)
    {
        // Rows of one module follow each other: the last mapping found
        // spares a read of the whole table for each.
        if (m_last.start <= address && address < m_last.end) {
            found = m_last;
            return true;
        }
        const int fd = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        m_lineLength = 0;
        m_previousPath[0] = '\0';
        m_section = 0;
        bool hit = false;
        for (;;) {
            const ssize_t n = read(fd, m_chunk, sizeof m_chunk);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            for (ssize_t i = 0; i < n && !hit; ++i) {
                if (m_chunk[i] != '\n') {
                    if (m_lineLength < sizeof m_line - 1)
                        m_line[m_lineLength++] = m_chunk[i];
                    continue;
                }
                hit = Line(address, found);
                m_lineLength = 0;
            }
            if (hit)
                break;
        }
        close(fd);
        if (hit)
            m_last = found;
        return hit;
    }

private:
    // One line "start-end perms offset dev inode   path".
    bool Line(uintptr_t address, Mapping& found)
    {
        const char* p = m_line;
        const char* end = m_line + m_lineLength;
        uintptr_t start = 0;
        uintptr_t stop = 0;
        if (!ParseHex(p, end, start) || p == end || *p++ != '-' || !ParseHex(p, end, stop))
            return false;
        const bool readable = end - p > 1 && p[1] == 'r';
        // Perms, offset, device and inode, then the path (empty for anonymous memory).
        for (int field = 0; field < 4; ++field) {
            while (p < end && *p == ' ')
                ++p;
            while (p < end && *p != ' ')
                ++p;
        }
        while (p < end && *p == ' ')
            ++p;
        const size_t pathLength = static_cast<size_t>(end - p);
        const bool samePath = pathLength > 0 && strlen(m_previousPath) == pathLength &&
                              memcmp(m_previousPath, p, pathLength) == 0;
        m_section = pathLength == 0 ? 0 : samePath ? m_section + 1 : 1;
        memcpy(m_previousPath, p, pathLength);
        m_previousPath[pathLength] = '\0';
        if (address < start || address >= stop)
            return false;
        found.start = start;
        found.end = stop;
        found.readable = readable;
        found.section = m_section;
        memcpy(found.path, p, pathLength);
        found.path[pathLength] = '\0';
        return true;
    }

    char m_chunk[4096];
    char m_line[4096 + 128];
    size_t m_lineLength = 0;
    char m_previousPath[4096 + 128];
    uint32_t m_section = 0;
    Mapping m_last;
};

// Static so that a deep or overflowed stack is not asked for these pages;
// only the one thread that wins g_reporting uses them.
MapsReader g_maps;
Mapping g_mapping;
Out g_out;
std::atomic<int> g_reporting{0};
// How long a second faulting thread lets the first one's report go on.
constexpr int kSecondFaultWaitMs = 2000;

// True when `length` bytes at `address` can be read: the kernel copies them
// into the probe pipe or refuses with EFAULT, and nothing here touches them.
bool Readable(uintptr_t address, size_t length)
{
    if (g_state.probeWrite < 0)
        return false;
    const ssize_t n = write(g_state.probeWrite, reinterpret_cast<const void*>(address), length);
    if (n <= 0)
        return false;
    char drain[32];
    while (read(g_state.probeRead, drain, sizeof drain) > 0) {
    }
    return static_cast<size_t>(n) == length;
}

// Module path, mapping number and offset of an address; 0 and an empty path
// when no named mapping holds it.
void PutLogical(Out& out, uintptr_t address, int sectionDigits)
{
    Mapping& m = g_mapping;
    const bool found = g_maps.Find(address, m) && m.section != 0;
    out.Hex(found ? m.section : 0, sectionDigits);
    out.Put(":");
    out.Hex(found ? address - m.start : 0, 8);
    out.Put(" ");
    if (found)
        out.Put(m.path);
}

// Civil date of a count of days since 1970-01-01 (proleptic Gregorian).
void CivilFromDays(int64_t days, int64_t& year, int& month, int& day)
{
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

void PutTime(Out& out)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = static_cast<int64_t>(now.tv_sec) + g_state.utcOffset;
    int64_t days = local / 86400;
    int64_t second = local % 86400;
    if (second < 0) {
        second += 86400;
        --days;
    }
    int64_t year = 0;
    int month = 0;
    int day = 0;
    CivilFromDays(days, year, month, day);
    out.Dec(year, 4);
    out.Put("年");
    out.Dec(month, 2);
    out.Put("月");
    out.Dec(day, 2);
    out.Put("日 ");
    out.Dec(second / 3600, 2);
    out.Put(":");
    out.Dec(second / 60 % 60, 2);
    out.Put(":");
    out.Dec(second % 60, 2);
    out.Put("\r\n");
}

struct Classified
{
    uint32_t code;
    const char* name;
};

Classified Classify(int signal, const siginfo_t* info, const ucontext_t* context)
{
    const int code = info ? info->si_code : 0;
    uint32_t exception = 0;
    switch (signal) {
    case SIGSEGV: {
        exception = 0xC0000005u;
        // A fault close to the stack pointer, at an address that cannot be
        // read, is the guard area of a stack that ran out: a page without
        // access, or a guard marker inside the stack's own mapping, which the
        // list of mappings shows as readable.
        if (code > 0 && context) {
            const uintptr_t address = reinterpret_cast<uintptr_t>(info->si_addr);
            const uintptr_t sp = static_cast<uintptr_t>(context->uc_mcontext.gregs[REG_RSP]);
            const uintptr_t distance = address > sp ? address - sp : sp - address;
            if (distance <= 65536 && !Readable(address, 1))
                exception = 0xC00000FDu;
        }
        break;
    }
    case SIGBUS:
        exception = code == BUS_ADRALN ? 0x80000002u : 0xC0000006u;
        break;
    case SIGILL:
        exception = code == ILL_PRVOPC ? 0xC0000096u : 0xC000001Du;
        break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV:
            exception = 0xC0000094u;
            break;
        case FPE_INTOVF:
            exception = 0xC0000095u;
            break;
        case FPE_FLTDIV:
            exception = 0xC000008Eu;
            break;
        case FPE_FLTOVF:
            exception = 0xC0000091u;
            break;
        case FPE_FLTUND:
            exception = 0xC0000093u;
            break;
        case FPE_FLTRES:
            exception = 0xC000008Fu;
            break;
        case FPE_FLTINV:
            exception = 0xC0000090u;
            break;
        default:
            break;
        }
        break;
    case SIGTRAP:
        // An int3 instruction arrives as SI_KERNEL on x86-64.
        if (code == TRAP_BRKPT || code == SI_KERNEL)
            exception = 0x80000003u;
        else if (code == TRAP_TRACE)
            exception = 0x80000004u;
        break;
    default:
        break;
    }
    if (exception == 0)
        return {static_cast<uint32_t>(signal), SignalText(signal)};
    const char* name = CrashReport::ExceptionName(exception);
    return {exception, name ? name : SignalText(signal)};
}

void PutRegister(Out& out, const char* name, uint64_t value)
{
    out.Put(name);
    out.Hex(value, 16);
    out.Put("\r\n");
}

// The call stack the terminate handler took, from the frame that threw (or
// that let no exception through) outwards, by the unwind tables, which
// need no frame pointers: the C++ library's frames are there too.
void PutThrownAt(Out& out)
{
    out.Put(g_state.thrownType[0] ? "Thrown at:\r\n" : "Terminated at:\r\n");
    out.Put("Address           Logical addr  Module\r\n");
    for (int i = 0; i < g_state.thrownFrames; ++i) {
        if (out.Room() < 256 + sizeof g_mapping.path)
            out.Flush();
        const uintptr_t address = g_state.thrownAt[i];
        out.Hex(address, 16);
        out.Put("  ");
        PutLogical(out, address, 4);
        out.Put("\r\n");
    }
    out.Put("\r\n");
    out.Flush();
}

void WriteReport(Out& out, int signal, const siginfo_t* info, const ucontext_t* context)
{
    static const char kSeparator[] = "//=====================================================\r\n";
    out.Put(kSeparator);
    out.Flush();
    PutTime(out);
    out.Flush();
    out.Put(kSeparator);
    out.Flush();

    const Classified what = Classify(signal, info, context);
    out.Put("Exception code: ");
    out.Hex(what.code, 8);
    out.Put(" ");
    out.Put(what.name);
    out.Put("\r\n");
    out.Flush();
    // The abort of std::terminate on this thread: what reached it.
    const bool terminated = signal == SIGABRT && g_state.terminatedThread.load() == gettid();
    if (terminated) {
        out.Put("Uncaught exception: ");
        if (g_state.thrownType[0]) {
            out.Put(g_state.thrownType);
            if (g_state.thrownWhat[0]) {
                out.Put(": ");
                out.Put(g_state.thrownWhat);
            }
        } else {
            out.Put("none (std::terminate called)");
        }
        out.Put("\r\n");
        out.Flush();
    }

    const greg_t* r = context ? context->uc_mcontext.gregs : nullptr;
    const auto reg = [r](int index) -> uint64_t { return r ? static_cast<uint64_t>(r[index]) : 0; };
    const uint64_t ip = reg(REG_RIP);
    const uint64_t fp = reg(REG_RBP);
    out.Put("Fault address:  ");
    out.Hex(ip, 16);
    out.Put(" ");
    PutLogical(out, ip, 2);
    out.Put("\r\n");
    out.Flush();

    out.Put("\r\nRegisters:\r\n");
    out.Flush();
    PutRegister(out, "RAX:", reg(REG_RAX));
    PutRegister(out, "RBX:", reg(REG_RBX));
    PutRegister(out, "RCX:", reg(REG_RCX));
    PutRegister(out, "RDX:", reg(REG_RDX));
    PutRegister(out, "RSI:", reg(REG_RSI));
    PutRegister(out, "RDI:", reg(REG_RDI));
    PutRegister(out, "R8: ", reg(REG_R8));
    PutRegister(out, "R9: ", reg(REG_R9));
    PutRegister(out, "R10:", reg(REG_R10));
    PutRegister(out, "R11:", reg(REG_R11));
    PutRegister(out, "R12:", reg(REG_R12));
    PutRegister(out, "R13:", reg(REG_R13));
    PutRegister(out, "R14:", reg(REG_R14));
    PutRegister(out, "R15:", reg(REG_R15));
    out.Flush();
    // CSGSFS packs the selectors: cs in bits 0-15, gs in 16-31, fs in 32-47.
    const uint64_t selectors = reg(REG_CSGSFS);
    out.Put("CS:RIP:");
    out.Hex(selectors & 0xFFFF, 4);
    out.Put(":");
    out.Hex(ip, 16);
    out.Put("\r\n");
    out.Flush();
    out.Put("RSP:");
    out.Hex(reg(REG_RSP), 16);
    out.Put("  RBP:");
    out.Hex(fp, 16);
    out.Put("\r\n");
    out.Flush();
    out.Put("GS:");
    out.Hex(selectors >> 16 & 0xFFFF, 4);
    out.Put("  FS:");
    out.Hex(selectors >> 32 & 0xFFFF, 4);
    out.Put("\r\n");
    out.Flush();
    out.Put("Flags:");
    out.Hex(reg(REG_EFL) & 0xFFFFFFFFu, 8);
    out.Put("\r\n");
    out.Flush();
    out.Put("Access address:");
    out.Hex(info ? reinterpret_cast<uintptr_t>(info->si_addr) : 0, 16);
    out.Put("\r\n");
    out.Flush();

    out.Put("\r\nCall stack:\r\n");
    out.Put("Address           Frame             Logical addr  Module\r\n");
    const auto row = [&out](uint64_t address, uint64_t frame) {
        if (out.Room() < 256 + sizeof g_mapping.path)
            out.Flush();
        out.Hex(address, 16);
        out.Put("  ");
        out.Hex(frame, 16);
        out.Put("  ");
        PutLogical(out, address, 4);
        out.Put("\r\n");
    };
    row(ip, fp);
    // Each frame holds the caller's frame pointer and then the return address.
    uint64_t frame = fp;
    int rows = 1;
    while ((frame & 7) == 0 && Readable(frame, 16)) {
        const uint64_t* slots = reinterpret_cast<const uint64_t*>(frame);
        const uint64_t next = slots[0];
        const uint64_t ret = slots[1];
        if ((next & 7) != 0 || next <= frame || !Readable(next, 16))
            break;
        if (rows == CrashReport::kMaxStackRows) {
            if (out.Room() < 128)
                out.Flush();
            out.Put("(call stack cut here)\r\n");
            break;
        }
        row(ret, next);
        ++rows;
        frame = next;
    }
    out.Flush();
    out.Put("\r\n");
    out.Flush();
    if (terminated)
        PutThrownAt(out);
}

// Ends the process by the signal it got, as if nothing had handled it.
[[noreturn]] void DieBy(int signal)
{
    struct sigaction fallback;
    memset(&fallback, 0, sizeof fallback);
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(signal, &fallback, nullptr);
    sigset_t unblock;
    sigemptyset(&unblock);
    sigaddset(&unblock, signal);
    sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
    raise(signal);
    _exit(128 + signal);
}
} // namespace

const char* CrashReport::ExceptionName(uint32_t code)
{
    for (const NamedCode& named : kExceptionNames)
        if (named.code == code)
            return named.name;
    return nullptr;
}

void crash_report::Handler(int signal, siginfo_t* info, void* context)
{
    // One report. A fault inside the handler never gets here (the crash
    // signals are blocked while it runs, so the kernel ends the process at
    // once). A fault of another thread while the report is written writes
    // nothing: it gives the report a moment to end, which ends the process,
    // and ends the process itself should the report not finish.
    if (g_reporting.exchange(1) != 0) {
        for (int waited = 0; waited < kSecondFaultWaitMs; waited += 10) {
            timespec step{0, 10 * 1000 * 1000};
            nanosleep(&step, nullptr);
        }
        DieBy(signal);
    }

    Out& out = g_out;
    out.AddFd(g_state.logFd.load(), false);
    const int report = open(g_state.reportPath, O_WRONLY | O_APPEND | O_CREAT | O_SYNC | O_CLOEXEC, 0600);
    out.AddFd(report, false);
    if (g_state.echo.load())
        out.AddFd(STDOUT_FILENO, true);
    WriteReport(out, signal, info, static_cast<const ucontext_t*>(context));
    if (report >= 0)
        close(report);
    DieBy(signal);
}
