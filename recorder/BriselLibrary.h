#pragma once

class CBriselPlayer;
class CRecorder;
class Logger;
class QtVideoWindowHost;

// The library-wide objects, made at the first export call: the log
// "log/Brisel.log" in the program's folder (the previous one kept as ".bak")
// with threshold 0, and the one recorder.
Logger& BriselLog();
CRecorder& BriselRecorder();

// The window host the wall's renders draw through: the program's when it set
// a Qt host for the video library, else one of the library's own, set then.
QtVideoWindowHost& BriselWindowHost();

// The current player, or null; setting one discards the one before.
CBriselPlayer* BriselCurrentPlayer();
void BriselSetCurrentPlayer(CBriselPlayer* player);
