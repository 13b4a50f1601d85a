#include <cstddef>
#include <cstdint>
#include <span>

#include "DeviceReport.h"

// A received report or apply record is outside input: any bytes must read
// without touching memory outside them, and what was read writes back within
// the record's size.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::span<const uint8_t> p(data, size);
    (void)DeviceReport::SubTypeOf(p);
    if (const auto report = DeviceReport::ReadReport(p)) {
        if (report->WriteReport().size() != DeviceReport::kSize)
            __builtin_trap();
    }
    if (const auto apply = DeviceReport::ReadApply(p)) {
        DeviceReport record;
        record.settings = *apply;
        if (record.WriteApply().size() != DeviceReport::kApplySize)
            __builtin_trap();
    }
    return 0;
}
