#include "LoginPace.h"

#include <algorithm>

int CLoginPace::NextPauseMs(bool passwordRefused)
{
    if (!passwordRefused)
        return kFirstPauseMs;
    const int pause = m_refusedPauseMs;
    m_refusedPauseMs = std::min(pause * 2, kLongestPauseMs);
    return pause;
}
