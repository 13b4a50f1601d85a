#pragma once

class CRecorder;
class Logger;

// The library-wide objects, made at the first export call: the log
// "log/Brisel.log" in the program's folder (the previous one kept as ".bak")
// with threshold 0, and the one recorder.
Logger& BriselLog();
CRecorder& BriselRecorder();
