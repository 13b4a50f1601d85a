#include <cstddef>
#include <cstdint>
#include <span>

#include "CommandDispatch.h"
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
    // The entry point of the server's dispatch and the clients' receivers;
    // whatever reads must also write back within its own size.
    const auto reencode = [](const auto& record) { (void)EncodeCommand(CommandHeader{}, record); };
    (void)DispatchCommand(ClientCommands{}, p, reencode);
    (void)DispatchCommand(ServerCommands{}, p, reencode);
    return 0;
}
