#pragma once
#include <cstdint>

// What the status monitor reads of the running server for each status row.
class ServerCounts
{
public:
    virtual uint32_t ConferenceCount() = 0;
    virtual uint32_t UserCount() = 0;

protected:
    ~ServerCounts() = default;
};
