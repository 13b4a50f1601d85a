#pragma once
#include <ctime>
#include <string>
#include <string_view>

// File and folder names built from names that came from the network (a
// participant's, a conference's): each becomes exactly one component of a
// path inside the folder it is meant for.

inline constexpr size_t kMaxFileNameBytes = 255;

// `name` with '/' and control characters replaced by '_', followed by
// `suffix`; the name is cut at a UTF-8 character boundary so that the whole
// fits in 255 bytes. A result that would be empty, "." or ".." has its name
// part made of '_' instead.
std::string FileNameComponent(std::string_view name, std::string_view suffix = {});

// "(YYYY-MM-DD HH：MM)" in local time, the colon the full-width one.
std::string SnapshotStamp(std::time_t when);

// The first free snapshot path in `folder` (ending in '/') for the
// participant: name, then "_1" to "_9999", the stamp and ".bmp"; empty when
// all 10000 exist.
std::string FindSnapshotPath(const std::string& folder, std::string_view name, std::string_view stamp);
