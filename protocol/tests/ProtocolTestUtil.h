#pragma once
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

// Lower-case hex of a byte string, for comparing records with golden text.
inline std::string Hex(std::span<const uint8_t> bytes)
{
    std::string out;
    char two[3];
    for (uint8_t b : bytes) {
        std::snprintf(two, sizeof two, "%02x", b);
        out += two;
    }
    return out;
}

// n zero bytes as hex.
inline std::string Z(size_t n)
{
    return std::string(2 * n, '0');
}
