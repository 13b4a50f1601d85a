#include <cstddef>
#include <cstdint>
#include <span>

#include "Commands.h"
#include "LoginRecords.h"

// Every reader of the protocol must take any bytes without reading outside them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> p(data, size);
    (void)LoginRequest::Parse(p);
    (void)LoginRefusal::Parse(p);
    (void)LoginReply::Parse(p);
    (void)McuLogin::Parse(p);
    (void)IsKeepAlive(p);
    CommandHeader header;
    (void)CommandHeader::Read(p, header);
    (void)ParseCommand<Chat>(p);
    (void)ParseCommand<ChatMsg>(p);
    (void)ParseCommand<CameraControl>(p);
    (void)ParseCommand<RemoteControlCamera>(p);
    (void)ParseCommand<SendBroadcastData>(p);
    (void)ParseCommand<BroadcastData>(p);
    (void)ParseCommand<SetBanner>(p);
    (void)ParseCommand<Banner>(p);
    (void)ParseCommand<RecvFileInfo>(p);
    (void)ParseCommand<StopAllSpeak>(p);
    (void)ParseCommand<UserLoginInfo>(p);
    (void)ParseCommand<StartRecvVideo>(p);
    return 0;
}
