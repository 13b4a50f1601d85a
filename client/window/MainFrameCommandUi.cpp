#include "MainFrameCommandUi.h"

CommandUi CommandUiState(unsigned commandId, const FrameCommandState& s)
{
    // A participant of type 3 may neither speak nor take data control.
    const bool mayAct = s.inMeeting && s.ownType != 3;
    switch (commandId) {
    case 32773:
    case 32774:
    case 32775:
    case 32776:
    case 32777: {
        constexpr int kCounts[] = {4, 6, 9, 12, 16};
        return {s.inMeeting, true, s.splitCount == kCounts[commandId - 32773]};
    }
    case 32787:
        return {s.inMeeting, true, s.viewMode == 0};
    case 32788:
        return {s.inMeeting, true, s.viewMode == 1};
    case 32790:
        return {s.inMeeting, true, s.fullScreen};
    case 33076:
        return {!s.recording};
    case 33045:
        return {s.recording};
    case 32791:
        return {mayAct && s.ownHasAudio && s.ownFloor != 2};
    case 32793:
        return {mayAct && s.ownHasAudio && s.ownFloor == 2};
    case 32792:
    case 32794:
        return {mayAct};
    case 33034:
    case 33036:
    case 33075:
        return {s.inMeeting};
    case 32807:
        return {true, true, s.settingsVisible};
    default:
        return {};
    }
}
