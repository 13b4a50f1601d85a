#pragma once

// The desktop's session bus as the environment names it. Every Qt program of
// the suite calls SessionBus::KeepAbsent() in main before its QApplication.
namespace SessionBus {

// Whether a session bus is there to ask: an address in DBUS_SESSION_BUS_ADDRESS,
// or the socket a systemd user session keeps at $XDG_RUNTIME_DIR/bus.
bool Present();

// Without a session bus, a D-Bus client of the process (Qt asks the bus for
// accessibility, the tray and the screen saver) would start one of its own
// through dbus-launch, left running after the program ends: this points every
// one of them, and the programs it starts, at an address that reaches nothing.
// A bus that is there is left as it is.
void KeepAbsent();

} // namespace SessionBus
