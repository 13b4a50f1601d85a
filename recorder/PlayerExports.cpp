#include <string>

#include <QRect>
#include <QString>
#include <QWidget>

#include "Brisel.h"
#include "BriselLibrary.h"
#include "BriselPlayer.h"
#include "VcrFileReader.h"

namespace {
CRecordPlayer* Current()
{
    CBriselPlayer* player = BriselCurrentPlayer();
    return player ? &player->Player() : nullptr;
}

CRecordPlayer& NewPlayer()
{
    // The old player goes first: its conversion's file is finished before a
    // new one may open.
    BriselSetCurrentPlayer(nullptr);
    BriselSetCurrentPlayer(new CBriselPlayer(BriselWindowHost(), &BriselLog()));
    return *Current();
}
} // namespace

BRISEL_API int BSP_StartPlay(QWidget* owner, const char* path)
{
    BriselLog();
    CRecordPlayer& player = NewPlayer();
    return path ? player.StartPlay(owner, path) : 0;
}

BRISEL_API int BSP_StartConvert(QWidget* owner, const char* path, const char* destination)
{
    BriselLog();
    CRecordPlayer& player = NewPlayer();
    return path && destination ? player.StartConvert(owner, path, destination) : 0;
}

BRISEL_API int BSP_StopPlay()
{
    BriselSetCurrentPlayer(nullptr);
    return 1;
}

BRISEL_API void BSP_StopConvert()
{
    // Discarding a player finishes its file.
    BriselSetCurrentPlayer(nullptr);
}

BRISEL_API int BSP_Pause()
{
    CRecordPlayer* player = Current();
    return player ? player->Pause() : 0;
}

BRISEL_API int BSP_Resume()
{
    CRecordPlayer* player = Current();
    return player ? player->Resume() : 0;
}

BRISEL_API uint32_t BSP_GetCurTime()
{
    CRecordPlayer* player = Current();
    return player ? player->GetCurTime() : 0;
}

BRISEL_API int BSP_SetCurTime(uint32_t ms)
{
    CRecordPlayer* player = Current();
    return player ? player->SetCurTime(ms) : 0;
}

BRISEL_API uint32_t BSP_GetTotalTime()
{
    CRecordPlayer* player = Current();
    return player ? player->GetTotalTime() : 0;
}

BRISEL_API uint32_t BSP_GetFileTotalTime(const char* path)
{
    BriselLog();
    if (!path)
        return 0;
    VCRHEADER header;
    std::string why;
    return CVcrFileReader::ReadHeader(path, header, why) ? header.duration : 0;
}

BRISEL_API QString BSP_GetMeetingName()
{
    CRecordPlayer* player = Current();
    return player ? QString::fromStdString(player->GetMeetingName()) : QString();
}

BRISEL_API QString BSP_GetMeetingDate()
{
    CRecordPlayer* player = Current();
    return player ? QString::fromStdString(player->GetMeetingDate()) : QString();
}

BRISEL_API int BSP_SetWindowRect(RECT rect)
{
    CRecordPlayer* player = Current();
    if (!player)
        return 0;
    return player->SetWindowRect(QRect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top));
}
