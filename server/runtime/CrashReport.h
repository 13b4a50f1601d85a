#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The server's last words: when a thread faults (or the process is sent a
// fault signal), the time, the exception code and name, the faulting
// instruction as module, mapping and offset, the registers and the
// frame-pointer call stack go to the log file and to "<program>.RPT" beside
// the program, and the process then dies by the signal. An exception that
// reaches std::terminate (one nothing catches, or one leaving a function
// that lets none through) aborts the process; its report names the
// exception and the call stack where it was thrown.
//
// Everything the handler needs is taken at Install or SetLog time: once a
// thread has faulted, nothing that locks or allocates may run, so the handler
// formats by hand and writes with write(2) only. It never takes the logger's
// lock, so a fault inside the logger, or while another thread holds its lock,
// still gets its report.
class CrashReport
{
public:
    // Installs the handlers for SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP and
    // SIGABRT on an alternate signal stack and the terminate handler, keeping
    // the previous ones, builds
    // the report path and gives the calling thread and every ThreadBase thread
    // started later a signal stack of its own. False when a handler could not
    // be installed (the others are put back).
    static bool Install();
    // Puts the previous handlers back.
    static void Remove();
    // The log file's descriptor (-1: none) and whether the report is echoed to
    // the standard output as the log's lines are. The descriptor must stay open
    // until SetLog(-1, false) or Remove.
    static void SetLog(int fd, bool echo);

    // Gives the calling thread a signal stack of its own, so that a stack
    // overflow on it still gets a report: on a thread of the thread stack pool
    // the one at the top of its stack's mapping (PooledThread), else one taken
    // from the pool and given back when the thread ends. Nothing happens
    // before Install or when the thread has one already. Every thread of the
    // server calls it first.
    static void PrepareThread();

    // "<program path>.RPT", or the program's extension replaced by "RPT".
    static std::string ReportPathFor(const std::string& programPath);
    static const char* ReportPath();

    // The name of an exception code; null for a code outside the table.
    static const char* ExceptionName(uint32_t code);

    // Rows of the call stack written at most; a runaway recursion ends the
    // walk here with a line that says so.
    static constexpr int kMaxStackRows = 512;
};
