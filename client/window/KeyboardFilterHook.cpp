#include "KeyboardFilterHook.h"

#include "DetectableAutoRepeat.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

namespace {

uint32_t VirtualKeyOf(int key)
{
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12)
        return VirtualKey::kF1 + uint32_t(key - Qt::Key_F1);
    switch (key) {
    case Qt::Key_Left:
        return VirtualKey::kLeft;
    case Qt::Key_Up:
        return VirtualKey::kUp;
    case Qt::Key_Right:
        return VirtualKey::kRight;
    case Qt::Key_Down:
        return VirtualKey::kDown;
    case Qt::Key_T:
        return VirtualKey::kT;
    case Qt::Key_W:
        return VirtualKey::kW;
    default:
        return 0;
    }
}

class KeyboardFilter final : public QObject
{
public:
    explicit KeyboardFilter(QObject* parent) : QObject(parent) {}
    QPointer<QWidget> target;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        // A keystroke reaches its top-level window first and is then handed
        // on to the focus widget and its parents: the window's delivery is
        // the one that counts.
        if ((type != QEvent::KeyPress && type != QEvent::KeyRelease) || !watched->isWindowType() || !target)
            return false;
        const auto* key = static_cast<const QKeyEvent*>(event);
        const uint32_t virtualKey = VirtualKeyOf(key->key());
        if (virtualKey == 0)
            return false;
        const bool release = type == QEvent::KeyRelease;
        // Qt reports a held key as release/press pairs; a keyboard hook sees
        // repeated presses and the one real release.
        if (release && key->isAutoRepeat())
            return false;
        int32_t flags = CHookKeyEvent::kRepeatCountOne;
        if (virtualKey >= VirtualKey::kLeft && virtualKey <= VirtualKey::kDown)
            flags |= CHookKeyEvent::kExtendedKey;
        if (key->modifiers() & Qt::AltModifier)
            flags |= CHookKeyEvent::kAltDown;
        if (release)
            flags |= CHookKeyEvent::kWasDown | CHookKeyEvent::kReleased;
        else if (key->isAutoRepeat())
            flags |= CHookKeyEvent::kWasDown;
        QCoreApplication::postEvent(target, new CHookKeyEvent(virtualKey, flags));
        return false;
    }
};

QPointer<KeyboardFilter> s_filter;

} // namespace

bool SetOBKeyboardFilterHook(QWidget* window, int install)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    if (!install) {
        if (s_filter) {
            app->removeEventFilter(s_filter);
            s_filter->target = nullptr;
        }
        return true;
    }
    if (!window)
        return false;
    if (!s_filter) {
        s_filter = new KeyboardFilter(app);
        SetDetectableAutoRepeat();
    }
    // Installing again moves the filter to the front and changes nothing else.
    app->removeEventFilter(s_filter);
    app->installEventFilter(s_filter);
    s_filter->target = window;
    return true;
}
