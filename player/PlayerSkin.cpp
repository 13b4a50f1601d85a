#include "PlayerSkin.h"

#include <QFile>
#include <mutex>

// Outside any namespace, as the resource's registration requires.
static void RegisterPictures()
{
    Q_INIT_RESOURCE(ostrel_skin);
}

namespace ostrel {

QImage LoadPlayerBitmap(int id)
{
    // Static libraries drop a resource nobody refers to: register it here.
    static std::once_flag once;
    std::call_once(once, RegisterPictures);
    const QString path = QStringLiteral(":/ostrel/%1.bmp").arg(id);
    if (id <= 0 || !QFile::exists(path))
        return {};
    return QImage(path, "BMP");
}

PopupDialogMetrics PlayerPopupMetrics()
{
    return {
        [](const QString& name) { return LoadPlayerBitmap(name.toInt()); },
        QStringLiteral("227"),
        {150, 160},
        QStringLiteral("214"),
        QStringLiteral("215"),
        QStringLiteral("213"),
        {10, 20},
        QMargins(7, 0, 9, 8),
        QMargins(0, 0, 0, 0),
        {QStringLiteral("216"), QString(), QString(), QStringLiteral("220")},
        // Hit squares: x measured from the window's right edge.
        {13, 8, 25, 33},
        {},
        {38, 8, 25, 33},
        QStringLiteral("关闭"),
        QString(),
        QStringLiteral("最小化窗口"),
        0xFFC0C0C0,
        40,
        false,
    };
}

} // namespace ostrel
