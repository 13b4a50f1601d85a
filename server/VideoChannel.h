#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Clock.h"
#include "Event.h"
#include "RtpSession.h"
#include "SharedFrame.h"

class CMeetingUser;

// One participant's video on its way to its viewers: the source sends its
// frames to the receive session, and one loop thread relays every whole frame
// to each viewer through the send session and answers the viewers' control
// messages there. A frame is relayed only when it names the source's
// conference and participant and comes from the source's address (its
// command-connection address; for a source of another server, that server's
// link address) from the one socket of that address heard in the source's
// name: while two sockets of the address send in its name within
// kSourceMoveMs of each other, neither is relayed, and the contention is
// logged. So a source whose client restarts its video or whose NAT maps it
// anew comes back by itself, and another participant behind the same address
// can, while the source sends, stop its video but not put pictures of its own
// in their place. Before the source's first frame, or once it has been silent
// for kSourceMoveMs, the one socket heard is taken for the source's. A socket
// silent that long is forgotten, so no time kept of it can wrap round into a
// contention. A contention is logged when it begins, unless another began
// with a line less than kContentionLineMs before: sockets taking turns every
// few seconds would write two lines a turn, so those are counted instead, in
// one line once that time is over or the channel closes. One logged is logged
// again at most every kContentionLineMs while it lasts, and its end: a frame
// relayed again, both sockets silent, or the channel's close.
// Viewers are taken only from their own addresses. A channel for a source of
// another server also tells that server, by control packets from the receive
// session, that it wants the frames.
class CVideoChannel
{
public:
    enum State : uint32_t
    {
        kClosed = 1,
        kOpenLocal = 4,
        kOpenRemote = 5,
    };
    // What the control packets to a source of another server say.
    enum ControlState : uint32_t
    {
        kControlOff = 0,
        kControlAnnounce = 1,
        kControlClosing = 2,
        kControlAcknowledged = 3,
    };
    // Control packets go out this often until the source acknowledges, then at the longer interval.
    static constexpr uint32_t kControlAnnounceMs = 15000;
    static constexpr uint32_t kControlKeepMs = 180000;
    static constexpr uint16_t kReceiveBase = 10001;
    static constexpr uint16_t kSendBase = 10002;
    // A channel that nobody has opened this long after it was started closes.
    static constexpr uint32_t kFirstViewerMs = 10000;
    // The loop sleeps in poll on both sockets; this bounds how late it sees
    // the time-outs of its clock. Its stop wakes it at once (see Wake), so
    // the bound can be long: thousands of idle channels then cost next to no
    // CPU, where waking each every few milliseconds kept cores busy.
    static constexpr int kIdleWakeMs = 250;
    // How long the loop waits for the conference's participant map before it
    // looks at its stop signal again.
    static constexpr uint32_t kLookupWaitMs = 20;
    // How long one socket of the source's address must have been silent
    // before another's frames in the source's name are relayed: a moved
    // socket (a restarted camera, a NAT's new mapping) is taken once the old
    // one is silent this long, and while two are heard within it neither is.
    static constexpr uint32_t kSourceMoveMs = 2000;
    // At most this often a line says that two sockets begin to contend, and,
    // while they do, that they still do.
    static constexpr uint32_t kContentionLineMs = 60000;
    // The descriptors an open takes: one socket per session.
    static constexpr uint32_t kDescriptors = 2;

    struct Receiver
    {
        uint32_t userId = 0;
        uint32_t address = 0; // IPv4, host order
        uint16_t port = 0;
        uint8_t type = 0;
    };

    CVideoChannel(CMeetingUser& owner, const Clock& clock);
    ~CVideoChannel();
    CVideoChannel(const CVideoChannel&) = delete;
    CVideoChannel& operator=(const CVideoChannel&) = delete;

    // Opens both sessions and starts the loop for a source of this server;
    // true also when already open. False, with `why` naming what ran short,
    // when there is no port, when the open would leave fewer descriptors
    // free than the listener keeps for the participants already in, or when
    // the loop's thread cannot be made (threads, maps or memory short).
    // What ran short, made only when a line is written: naming the limit of
    // threads reads /proc.
    using Why = std::function<std::string()>;
    bool Start(Why& why);
    // The same for a source of another server, whose frames come from and
    // whose control packets go to `address`:`port` (host order).
    bool StartRemote(uint32_t address, uint16_t port, Why& why);
    // Ends the loop, closes both sessions and forgets the viewers. True when
    // the channel was open and this stop, not the loop closing it by itself,
    // ended it: the loop tells the source of its own closes.
    bool Stop();
    bool IsOpen() const { return (m_state == kOpenLocal || m_state == kOpenRemote) && !m_closing; }
    bool IsRemote() const { return m_state == kOpenRemote; }
    uint32_t ControlState() const { return m_controlState; }
    // The close of a channel for a source of another server: one control packet with state 2.
    void SendClosingControl();
    // The bound ports while open, 0 otherwise.
    uint16_t SendPort() const { return m_sendPort; }
    uint16_t ReceivePort() const { return m_receivePort; }
    // True once a frame of the source has been relayed since the open.
    bool SourceHeard() const { return m_sourceHeard; }

    // `userId` asked for the video and was told the send port: the channel
    // waits for its open (at most kFirstViewerMs) before it may close.
    void ExpectViewer(uint32_t userId);
    bool AddReceiver(uint32_t userId, uint32_t address, uint16_t port, uint8_t type);
    // Forgets a viewer or a requester that has not opened yet; false when it was neither.
    bool RemoveReceiver(uint32_t userId);
    // Moves a viewer to a new port of its known address.
    void UpdateReceiverAddress(uint32_t userId, uint32_t address, uint16_t port);
    size_t ReceiverCount() const;
    // True while a viewer watches or a requester is awaited.
    bool Watched() const;

    // Sends CMD_STOP_SEND_VIDEO to the source, from the frame the open made;
    // allocates nothing but its place in the source's queue.
    void TellSourceToStop();

    // The requesters of a source of another server, told when the channel closes.
    void Subscribe(uint32_t requester);
    void Unsubscribe(uint32_t requester);
    std::vector<uint32_t> TakeSubscriptions();

    // Where the sessions start looking for free ports (tests and benchmarks).
    void SetBasePorts(uint16_t receiveBase, uint16_t sendBase);

private:
    bool Open(State state, uint32_t sourceAddress, uint32_t controlAddress, uint16_t controlPort, Why& why);
    // Both sessions on free ports, when the descriptors allow.
    bool OpenSessions(Why& why);
    void Loop();
    // Ends the loop's sleep in poll.
    void Wake();
    // The control packet to a source of another server when it is due.
    void SendControl();
    void SendControlPacket(uint8_t state);
    bool Unwatched();
    void AnswerControl(const RtpMessage& message);
    void RelayFrame(const RtpMessage& message);
    // True for a frame of the source from the one socket of its address heard in its name.
    bool FromSource(const RtpMessage& message);
    // Forgets the sockets of the source's address silent for kSourceMoveMs,
    // and ends a contention when both are; counts those left out of the log
    // once kContentionLineMs from the last one logged is over.
    void ForgetSilentSockets();
    enum class ContentionEnd
    {
        kRelayed,
        kSilent,
        kClosed,
    };
    // Ends the contention going on, if any: with a line when its beginning
    // had one, else counted among those left out. `port` is the one relayed.
    void EndContention(ContentionEnd how, uint16_t port = 0);
    // The line of the contentions left out of the log, if any.
    void LogLeftOutContentions();
    // A contention going on when the loop ends ends with the channel.
    void EndContentionAtClose();
    // The viewer's participant type when `userId` is a participant of the
    // source's conference whose command connection comes from `address`.
    bool LookUpViewer(uint32_t userId, uint32_t address, uint8_t& type);
    void CloseSessions();

    CMeetingUser& m_owner;
    const Clock& m_clock;
    std::mutex m_control; // Start and Stop
    std::thread m_thread;
    Event m_stop{true, false};
    std::atomic<uint32_t> m_state{kClosed};
    // Set by whichever of Stop and the loop's own close claims the close of
    // an open channel first; that one alone tells the source.
    std::atomic<bool> m_closing{false};
    std::atomic<uint16_t> m_sendPort{0};
    std::atomic<uint16_t> m_receivePort{0};
    uint16_t m_receiveBase = kReceiveBase;
    uint16_t m_sendBase = kSendBase;
    uint32_t m_sourceAddress = 0; // host order
    // What the source's frames name, taken at the open.
    uint32_t m_sourceConf = 0;
    uint32_t m_sourceId = 0;
    // The sockets of the source's address heard sending in its name within
    // kSourceMoveMs: the last one and, of the others, the one heard last; a
    // port of 0 is none. Two of them are enough to know whether another was
    // heard within kSourceMoveMs of a frame. The loop's alone.
    struct SourceSockets
    {
        struct Heard
        {
            uint16_t port = 0;
            uint32_t at = 0;
        };
        Heard last;
        Heard other;
        // The port whose frames were relayed last, 0 before the first.
        uint16_t relayed = 0;
        // From a frame dropped for another socket heard to the next relayed,
        // to both sockets' silence or to the close.
        bool contended = false;
        // Whether the one going on had a line when it began, and so has one when it ends.
        bool logged = false;
        // When the last one logged began; forgotten soon after
        // kContentionLineMs, so that it cannot wrap round into one just now.
        std::optional<uint32_t> loggedAt;
        // Those that began within kContentionLineMs of it and have ended, without lines.
        uint32_t leftOut = 0;
        // The ports the last line of one going on named, and when it was written.
        uint16_t linePorts[2] = {};
        uint32_t lineAt = 0;
    };
    SourceSockets m_sourceSockets;
    // Whether the source has sent on this open: a source that has not may
    // never have been told to (its start-send lost), and is asked again.
    std::atomic<bool> m_sourceHeard{false};
    // Where control packets go: a source of another server only; 0 otherwise.
    uint32_t m_controlAddress = 0; // host order
    uint16_t m_controlPort = 0;
    std::atomic<uint32_t> m_controlState{kControlAnnounce};
    std::atomic<uint32_t> m_lastControl{0};
    bool m_controlSent = false;   // loop thread
    uint32_t m_lastRequestAt = 0; // under m_receiversLock
    bool m_lastViewerLeft = false;

    mutable std::mutex m_receiversLock;
    std::map<uint32_t, Receiver> m_receivers;
    std::set<uint32_t> m_awaited;
    std::set<uint32_t> m_subscriptions;

    // The source's "stop sending video", made by the open.
    std::optional<SharedFrame> m_stopNotice;

    RtpSession m_receive;
    RtpSession m_send;
};
