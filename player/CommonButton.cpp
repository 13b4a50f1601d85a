#include "CommonButton.h"

#include "PlayerSkin.h"

namespace ostrel {

CCommonButton::CCommonButton(int bitmapId, QWidget* parent) : CBmpButton(parent)
{
    SetCaptionStyle(CaptionStyle::SingleLine);
    LoadBitmaps(LoadPlayerBitmap(bitmapId), false);
}

} // namespace ostrel
