#include "ScreenSaverInhibit.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace ostrel {

namespace {

const char* const kService = "org.freedesktop.ScreenSaver";
const char* const kPath = "/org/freedesktop/ScreenSaver";

QDBusMessage Call(const char* method)
{
    return QDBusMessage::createMethodCall(QLatin1String(kService), QLatin1String(kPath),
                                          QLatin1String(kService), QLatin1String(method));
}

} // namespace

CScreenSaverInhibit::CScreenSaverInhibit(const QString& application, const QString& reason)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    QDBusMessage inhibit = Call("Inhibit");
    inhibit << application << reason;
    // Asked without waiting: the dialog does not stall on a slow desktop.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(inhibit), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint32_t> reply = *call;
        if (reply.isValid())
            m_cookie = reply.value();
        call->deleteLater();
    });
}

CScreenSaverInhibit::~CScreenSaverInhibit()
{
    if (!m_cookie)
        return;
    QDBusMessage release = Call("UnInhibit");
    release << *m_cookie;
    QDBusConnection::sessionBus().send(release);
}

} // namespace ostrel
