// The inhibit against a private session bus with a stand-in screen-saver
// service, as the desktop's would answer.
#include "ScreenSaverInhibit.h"
#include "TestApp.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {

class FakeScreenSaver : public QDBusVirtualObject
{
public:
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        calls << message.member() + QLatin1Char(' ') +
                     (message.arguments().isEmpty() ? QString() : message.arguments().first().toString());
        if (message.member() == QLatin1String("Inhibit"))
            connection.send(message.createReply(QVariant::fromValue(uint32_t(41))));
        else
            connection.send(message.createReply());
        return true;
    }
    QString introspect(const QString&) const override { return QString(); }

    QStringList calls;
};

template <typename Done> bool Pump(Done done)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

TEST(ScreenSaverInhibit, HoldsTheCookieWhileItLivesAndGivesItBack)
{
    if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
        GTEST_SKIP() << "dbus-daemon is not installed";
    QProcess daemon;
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    ASSERT_TRUE(daemon.waitForReadyRead(5000));
    const QByteArray address = daemon.readLine().trimmed();
    // Before the application's session bus is first used.
    qputenv("DBUS_SESSION_BUS_ADDRESS", address);
    TestApp();
    {
        QDBusConnection service =
            QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("service"));
        ASSERT_TRUE(service.isConnected());
        ASSERT_TRUE(service.registerService(QStringLiteral("org.freedesktop.ScreenSaver")));
        FakeScreenSaver saver;
        ASSERT_TRUE(service.registerVirtualObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver));
        {
            ostrel::CScreenSaverInhibit inhibit(QStringLiteral("ostrel"), QStringLiteral("playing"));
            ASSERT_TRUE(Pump([&inhibit] { return inhibit.Cookie().has_value(); }));
            EXPECT_EQ(*inhibit.Cookie(), 41u);
            EXPECT_EQ(saver.calls, QStringList{QStringLiteral("Inhibit ostrel")});
        }
        EXPECT_TRUE(Pump([&saver] { return saver.calls.size() == 2; }));
        EXPECT_EQ(saver.calls.value(1), QStringLiteral("UnInhibit 41"));
        service.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    daemon.kill();
    daemon.waitForFinished();
}

} // namespace
