#pragma once
#include <QEvent>
#include <cstdint>

class QWidget;

// A keystroke the keyboard filter posts to its window: the Windows
// virtual-key code and the keystroke flags a keyboard hook reports.
class CHookKeyEvent final : public QEvent
{
public:
    static constexpr QEvent::Type kType = QEvent::Type(QEvent::User + 107);

    // Flag bits of lParam.
    static constexpr int32_t kRepeatCountOne = 1;
    static constexpr int32_t kExtendedKey = 1 << 24;
    static constexpr int32_t kAltDown = 1 << 29;
    static constexpr int32_t kWasDown = 1 << 30;
    static constexpr int32_t kReleased = int32_t(1u << 31);

    CHookKeyEvent(uint32_t virtualKey, int32_t flags) : QEvent(kType), wParam(virtualKey), lParam(flags) {}

    bool IsRelease() const { return lParam < 0; }

    const uint32_t wParam;
    const int32_t lParam;
};

// Windows virtual-key codes of the keys the filter reports.
namespace VirtualKey {
inline constexpr uint32_t kLeft = 0x25;
inline constexpr uint32_t kUp = 0x26;
inline constexpr uint32_t kRight = 0x27;
inline constexpr uint32_t kDown = 0x28;
inline constexpr uint32_t kT = 0x54;
inline constexpr uint32_t kW = 0x57;
inline constexpr uint32_t kF1 = 0x70;
inline constexpr uint32_t kF12 = 0x7B;
} // namespace VirtualKey

// With install 1, every keystroke of the application (F1-F12, the arrows, T
// and W) is posted to `window` as a CHookKeyEvent, whichever of the
// program's windows has the focus; with install 0 posting stops. The keys
// still reach their own windows. A key held down repeats its press and is
// released once, as a Windows keyboard hook reports it. False without an
// application, or for install 1 without a window.
bool SetOBKeyboardFilterHook(QWidget* window, int install);
