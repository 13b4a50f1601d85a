#include "DetectableAutoRepeat.h"

#include <QGuiApplication>

#if QT_CONFIG(xcb)
// After Qt's headers: the X headers' macros (KeyPress, None, ...) clash with Qt's names.
#include <X11/XKBlib.h>
#endif

bool SetDetectableAutoRepeat()
{
#if QT_CONFIG(xcb)
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->display())
        return false;
    Bool supported = False;
    XkbSetDetectableAutoRepeat(x11->display(), True, &supported);
    return supported == True;
#else
    return false;
#endif
}
