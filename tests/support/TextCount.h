#pragma once
// Counting what a program said: lines in a log, a console or a trace.
#include <cstddef>
#include <string_view>

// How many times `what` occurs in `text`, overlapping occurrences too.
inline size_t Count(std::string_view text, std::string_view what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
