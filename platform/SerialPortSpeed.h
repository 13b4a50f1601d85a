#pragma once

// The kernel's arbitrary-rate interface (termios2), kept apart from
// <termios.h>, whose structure of the same name it cannot sit beside.
// Sets both directions of the descriptor to `baud`; false when the driver
// refuses it (errno set).
bool SetSerialSpeedAnyRate(int fd, int baud);
// The output rate the descriptor is set to, or -1.
int GetSerialSpeedAnyRate(int fd);
