#pragma once
#include <cstdint>
#include <span>

// Which way a command travels.
enum CommandDirection : uint8_t
{
    kClientToServer = 1,
    kServerToClient = 2,
    kServerToServer = 4,
};

// One length-carrying field of a command: its value (masked) times `factor`
// adds to the command's length.
struct LengthField
{
    uint8_t offset = 0;
    uint8_t width = 0; // 0: unused, else 1, 2 or 4 bytes
    uint32_t mask = 0xFFFFFFFFu;
    uint32_t factor = 1;
};

// The length rule of a command id: the packet length must equal (or, with
// `atLeast`, be no less than) `base` plus the sum of the fields, and be no
// less than `minLength`.
struct CommandRule
{
    uint16_t id;
    const char* name;
    uint8_t directions;
    uint32_t base;
    bool atLeast;
    uint32_t minLength;
    LengthField fields[3];
};

// The rule of a command id, or null for an id the protocol does not know.
const CommandRule* FindCommandRule(uint16_t id);
// Every rule, for callers that list or test them.
std::span<const CommandRule> CommandRules();

// True when the packet has the length its command id requires; a packet
// failing this is dropped without an answer. Unknown ids fail.
bool CommandLengthOk(std::span<const uint8_t> packet);
// True when the id is one that a client may send to the server.
bool IsClientToServerCommand(uint16_t id);
