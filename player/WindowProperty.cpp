#include "WindowProperty.h"

#include <QLocalSocket>
#include <QStandardPaths>

namespace ostrel {

CWindowProperty::CWindowProperty(const QString& name, QWidget* window) : m_window(window)
{
    const QString path = SocketPath(name);
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    // A live socket belongs to another player, which keeps the name (listening
    // with access options would replace its socket); one nobody answers on is
    // left from a player that crashed.
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(200))
        return;
    QLocalServer::removeServer(path);
    m_server.listen(path);
    connect(&m_server, &QLocalServer::newConnection, this, [this] { OnConnection(); });
}

CWindowProperty::~CWindowProperty()
{
    m_server.close();
}

QString CWindowProperty::SocketPath(const QString& name)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        return name;
    return folder + QLatin1Char('/') + name;
}

void CWindowProperty::OnConnection()
{
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        socket->disconnectFromServer();
        socket->deleteLater();
    }
    // A dialog hidden behind the full-screen video stays hidden.
    if (!m_window || !m_window->isVisible())
        return;
    if (m_window->isMinimized())
        m_window->showNormal();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace ostrel
