#pragma once
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include "DataBuffer.h"
#include "RawFile.h"
#include "ThreadBase.h"

class Logger;

// How a request was answered.
enum ReadStatus : int
{
    kReadFailed = -1, // the read failed, or the request was cancelled
    kReadDone = 0,    // the block is in the buffer (its length: the bytes read)
    kReadEnd = 1,     // an end request was reached
};

// Whoever made a request hears its answer here, on the file-read thread.
class IReadCompletion
{
public:
    virtual ~IReadCompletion() = default;
    virtual void OnReadDone(int status, DataBuffer* buffer) = 0;
};

// Reads whole blocks of one recording for the stream readers, in the order they
// were asked for, on a thread of its own, and answers each request to its
// reader. A block that cannot be read is answered as failed, which ends only
// its reader's stream: the other readers' requests are still served.
class CFileReadThread final : public ThreadBase
{
public:
    // Positioned read of the open file: the bytes read, or -1 on error.
    using ReadFunction =
        std::function<int64_t(const CRawFile& file, uint64_t offset, void* data, size_t length)>;

    // readAt replaces the plain positioned read (tests inject faults with it).
    explicit CFileReadThread(Logger* log = nullptr, ReadFunction readAt = {});
    ~CFileReadThread() override;

    // Refused while the thread runs or when the file cannot be opened.
    bool Open(const std::string& path);
    // Answers what is still queued, waits for the thread and closes the file.
    void Stop();

    bool Request(DataBuffer* buffer, uint32_t offset, uint32_t length, IReadCompletion* reader);
    bool EndRequest(IReadCompletion* reader);

    uint32_t ThreadProcEx() override;

private:
    struct ReadRequest
    {
        DataBuffer* buffer; // null: an end request
        uint32_t offset;
        uint32_t length;
        IReadCompletion* reader;
    };

    bool Append(const ReadRequest& request);
    bool ReadInto(const ReadRequest& request);

    Logger* m_log;
    ReadFunction m_readAt;
    CRawFile m_file;
    bool m_running = false; // the thread was started and has not been stopped
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<ReadRequest> m_requests;
    bool m_stop = false;
    bool m_accepting = false; // requests are taken: false once the loop has ended
};
