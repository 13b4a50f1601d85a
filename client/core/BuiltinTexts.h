#pragma once
#include <cstdint>
#include <span>

// The program's own English texts, used when the selected pack has none for
// an id (or no pack is selected).
struct BuiltinText
{
    uint32_t id;
    const char* text;
};

// The "String" section: every id the client core shows.
std::span<const BuiltinText> BuiltinStrings();
// The "SysInfoLog" section: the event-log titles and texts.
std::span<const BuiltinText> BuiltinSysInfoTexts();
// Texts the program shows from its own table whatever pack is selected (no
// pack carries them).
std::span<const BuiltinText> ProgramOwnStrings();
// The text of an id in a table, or null.
const char* FindBuiltinText(std::span<const BuiltinText> table, uint32_t id);
