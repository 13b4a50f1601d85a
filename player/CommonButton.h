#pragma once
#include "BmpButton.h"

namespace ostrel {

// The player's strip button: a bitmap button on a four-picture strip of the
// program, sized to one picture of it, with a one-line caption.
class CCommonButton : public CBmpButton
{
public:
    explicit CCommonButton(int bitmapId, QWidget* parent = nullptr);
};

} // namespace ostrel
