// The box's serial port (dev/ttyS0, the infrared emitter's line) as a
// pseudo-terminal: the box root's dev/ttyS0 links to its slave side, set raw as
// the box sets the real port, and every byte that arrives at the master side is
// logged in hexadecimal, one line per arrival, to console/ttyS0.log.
#pragma once

#include <string>

class SerialConsole {
public:
    SerialConsole() = default;
    ~SerialConsole();
    SerialConsole(const SerialConsole &) = delete;
    SerialConsole &operator=(const SerialConsole &) = delete;

    // Makes the terminal and the link in root. 0, or -1.
    int Open(const std::string &root);
    // Logs what has arrived; returns at once when nothing has.
    void Drain();

private:
    int master_ = -1;
    int slave_ = -1;  // kept open, so the line keeps its settings between opens
    int log_ = -1;
};
