#pragma once
#include <cstdint>

// What the main frame's menus show for one command: whether it can be chosen
// and whether it carries a check mark (checkable: it shows the mark's place).
struct CommandUi
{
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
};

// The frame's state the menu rules read.
struct FrameCommandState
{
    // The own participant is in the participant registry; the fields after
    // it describe its entry.
    bool inMeeting = false;
    uint8_t ownType = 0;
    bool ownHasAudio = false;
    uint8_t ownFloor = 0; // 0 none, 1 waiting, 2 speaking
    bool recording = false;
    int splitCount = 4;
    int viewMode = 0;
    bool fullScreen = false;
    bool settingsVisible = false;
};

// The state of a menu command; commands without a rule stay enabled and unmarked.
CommandUi CommandUiState(unsigned commandId, const FrameCommandState& state);
