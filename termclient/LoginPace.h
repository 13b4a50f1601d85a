#pragma once

// The pause of the terminal's login loop before its next try. A refused
// password is tried again ever more slowly, so that a terminal left running
// with a wrong one never reaches the server's limit of wrong passwords per
// address (10 within 120 s as shipped), which would have every program of its
// host refused; it still logs in once the server's password matches. Any other
// failure (no server, no answer, another refusal) is tried again after the
// first pause.
class CLoginPace
{
public:
    static constexpr int kFirstPauseMs = 1000;
    static constexpr int kLongestPauseMs = 256'000;

    // The pause after a failed try; `passwordRefused` when the server refused the password.
    int NextPauseMs(bool passwordRefused);

private:
    // Not reset by the other failures between them: a server that comes and
    // goes still counts every wrong password.
    int m_refusedPauseMs = kFirstPauseMs;
};
