#pragma once
#include <cstdint>
#include <string>

// The meeting name as part of a file name. It comes from the network: '/',
// '\', control characters and a leading dot become '_', an empty name becomes
// "meeting", and it is cut at a UTF-8 character boundary so that the whole
// file name stays within the 255 bytes a name may have.
std::string RecordFileStem(const std::string& meetingName);

// "<folder>/<stem>-%Y-%m-%d-%H-%M-%S.vcr" in local time; with a taken name the
// caller asks again with n = 1, 2, ... for "...-%S-<n>.vcr".
std::string RecordFilePath(const std::string& folder, const std::string& meetingName, int64_t wallSeconds,
                           unsigned n);
