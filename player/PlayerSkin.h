#pragma once
#include "DBPopupDialog.h"

#include <QCursor>
#include <QImage>

namespace ostrel {

// The pointing-hand cursor of the player's picture buttons.
inline constexpr int kHandCursor = 187;
// The program's icon.
inline constexpr int kProgramIcon = 128;

// One of the pictures compiled into the player, by its bitmap id; a null
// image for an id the player does not carry.
QImage LoadPlayerBitmap(int id);

// The player's popup dialogs: a 38-pixel caption (bitmap 227), borders of
// 7, 9 and 8 pixels, close and minimise buttons, a grey face and a rounded
// outline, with pictures from the program itself.
PopupDialogMetrics PlayerPopupMetrics();

} // namespace ostrel
