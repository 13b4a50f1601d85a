#pragma once
#include <QLocalServer>
#include <QPointer>
#include <QWidget>

namespace ostrel {

// A name other programs find a window by: a local socket of that name in the
// user's runtime folder, open to the user's own programs only. A connection
// brings the window to the front; nothing is read from it.
class CWindowProperty : public QObject
{
public:
    CWindowProperty(const QString& name, QWidget* window);
    ~CWindowProperty() override;

    bool IsSet() const { return m_server.isListening(); }
    static QString SocketPath(const QString& name);

private:
    void OnConnection();

    QLocalServer m_server;
    QPointer<QWidget> m_window;
};

} // namespace ostrel
