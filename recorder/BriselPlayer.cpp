#include "BriselPlayer.h"

CBriselPlayer::CBriselPlayer(QtVideoWindowHost& host, Logger* log)
    : m_layout(host, this, log),
      m_player(m_layout, RecordPlayerEnv{&Clock::System(), &IPlayWaiter::RealTime(), log, {}})
{}

CBriselPlayer::~CBriselPlayer()
{
    m_player.Stop();
}

bool CBriselPlayer::FindEmbeddedFile(uint32_t id1, uint32_t id2, uint32_t& length)
{
    VCRFILEENTRY entry;
    if (!m_player.FindEmbeddedFile(id1, id2, entry))
        return false;
    length = entry.length;
    return true;
}

bool CBriselPlayer::ReadEmbeddedFile(uint32_t id1, uint32_t id2, uint8_t* buffer, uint32_t size)
{
    return m_player.ReadEmbeddedFile(id1, id2, buffer, size) == 1;
}
