#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One adjustable control of a capture device, in the device's own units.
struct DeviceControl
{
    uint32_t id = 0;
    std::string name;
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    int32_t value = 0;
};

// What a capture device offers for the user to set, as the window host shows
// it: its controls, its formats and its inputs. A list left empty is not shown.
// Controls and inputs take effect as the user moves them, through the two
// setters; the chosen format is only written back into `format`, because the
// owner has to stop and rebuild its capture to apply it.
struct DevicePages
{
    std::string title;

    std::vector<DeviceControl> controls;
    std::function<bool(uint32_t id, int32_t value)> setControl;

    std::vector<std::string> formats;
    int format = -1; // in: the format in force; out: the format chosen

    std::vector<std::string> inputs;
    int input = -1; // the routed input
    std::function<bool(int index)> setInput;
};
