#pragma once
#include <QObject>
#include <QString>
#include <cstdint>
#include <optional>

namespace ostrel {

// Keeps the display awake and the screen saver away while it lives, through
// the desktop's org.freedesktop.ScreenSaver service. Without a session bus
// or the service nothing is held and nothing fails.
class CScreenSaverInhibit : public QObject
{
public:
    CScreenSaverInhibit(const QString& application, const QString& reason);
    ~CScreenSaverInhibit() override;

    // The service's cookie once it answered.
    std::optional<uint32_t> Cookie() const { return m_cookie; }

private:
    std::optional<uint32_t> m_cookie;
};

} // namespace ostrel
