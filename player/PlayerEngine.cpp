#include "PlayerEngine.h"

#include "Brisel.h"

namespace ostrel {

int CBriselPlayerEngine::StartPlay(QWidget* owner, const QString& path)
{
    return BSP_StartPlay(owner, path.toUtf8().constData());
}

int CBriselPlayerEngine::StartConvert(QWidget* owner, const QString& path, const QString& destination)
{
    return BSP_StartConvert(owner, path.toUtf8().constData(), destination.toUtf8().constData());
}

int CBriselPlayerEngine::StopPlay()
{
    return BSP_StopPlay();
}

void CBriselPlayerEngine::StopConvert()
{
    BSP_StopConvert();
}

int CBriselPlayerEngine::Pause()
{
    return BSP_Pause();
}

int CBriselPlayerEngine::Resume()
{
    return BSP_Resume();
}

uint32_t CBriselPlayerEngine::GetCurTime()
{
    return BSP_GetCurTime();
}

int CBriselPlayerEngine::SetCurTime(uint32_t ms)
{
    return BSP_SetCurTime(ms);
}

uint32_t CBriselPlayerEngine::GetTotalTime()
{
    return BSP_GetTotalTime();
}

int CBriselPlayerEngine::SetWindowRect(const QRect& rect)
{
    return BSP_SetWindowRect(RECT{rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1});
}

QString ConvertDestination(const QString& source)
{
    static const QLatin1String recording(".vcr");
    if (source.endsWith(recording, Qt::CaseInsensitive))
        return source.left(source.size() - recording.size()) + QLatin1String(".wmv");
    return source + QLatin1String(".wmv");
}

} // namespace ostrel
