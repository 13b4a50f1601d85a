#pragma once
#include <cstdint>

#include "PlayLayoutWnd.h"
#include "RecordPlayer.h"
#include "WBFrame.h"

class QtVideoWindowHost;

// The library's current player: the engine, the panes it plays into, and the
// engine's embedded files as the whiteboard reads its page pictures.
class CBriselPlayer final : public IWhiteboardFiles
{
public:
    CBriselPlayer(QtVideoWindowHost& host, Logger* log);
    ~CBriselPlayer() override;

    bool FindEmbeddedFile(uint32_t id1, uint32_t id2, uint32_t& length) override;
    bool ReadEmbeddedFile(uint32_t id1, uint32_t id2, uint8_t* buffer, uint32_t size) override;

    CPlayLayoutWnd& Layout() { return m_layout; }
    CRecordPlayer& Player() { return m_player; }

private:
    CPlayLayoutWnd m_layout; // made first, gone last: the player's panes
    CRecordPlayer m_player;
};
