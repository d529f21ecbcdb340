// The debug log: levelled messages on the console and, from level 2 on, in a file of
// the box's /customer partition that survives reboots and is kept to 512 KiB by
// writing over it from the start again ("Repeat write log=N" marks each rewind).
//
// mediacast and linkagent keep one log each and differ in small ways, chosen when the
// log is opened:
//
//   mediacast  /customer/debug_log_0.txt  says whether the open worked,
//              rewinds once more than 524288 bytes are written, first marker 0
//   linkagent  /customer/debug_log_1.txt  opens silently,
//              rewinds once 524288 bytes or more are written, first marker 1
//
// The file is opened "r+" (never created nor truncated): writing starts at offset 0
// on every start and older bytes beyond the write position stay until overwritten.
// Every function may be called from any thread; each message reaches the file whole.
#pragma once

#include <cstdio>

enum class LogProgram { Mediacast, Linkagent };

// Bytes written after which the log starts again at offset 0.
constexpr int LogRewindSize = 0x80000;
// LogWrite's message buffer; longer messages are cut to one byte less.
constexpr int LogMessageSize = 300;

// Opens the program's log; returns the stream, or null (messages then reach the
// console only). Starts the written count and the rewind counter afresh.
FILE *LogFileOpen(LogProgram program);

// Appends text to the log when one is open, rewinding as the program's rules say.
void LogFileAppend(const char *text);

// Levels 0 and 1 are dropped; 2 and above go to the log and then to the console.
void LogWrite(unsigned level, const char *format, ...) __attribute__((format(printf, 2, 3)));

// Closes the log; later messages reach the console only.
void LogFileClose(void);
