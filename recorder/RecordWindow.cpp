#include "RecordWindow.h"

#include <QCoreApplication>
#include <QMetaObject>

bool CRecordWindow::PostCommand(int param) const
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || m_window.isNull())
        return false;
    // Only the low 16 bits of the id travel, as in a command message.
    const int id = m_commandId & 0xFFFF;
    return QMetaObject::invokeMethod(
        app,
        [window = m_window, id, param] {
            if (window)
                QCoreApplication::postEvent(window, new CRecordCommandEvent(id, param));
        },
        Qt::QueuedConnection);
}
