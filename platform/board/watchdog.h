// The box's hardware watchdog (/dev/watchdog), as the kernel's watchdog interface
// offers it: enable and disable, the time-out, keep-alives and the magic close.
//
// On the box this is the kernel's device. On the host board the box path maps into
// the box root, where the file dev/watchdog stands in for it. The file must exist
// (a missing file is a box without a watchdog); every operation rewrites it whole
// with one line that states the watchdog as the kernel would hold it:
//
//   "<enabled|disabled> timeout=<seconds> feeds=<count>\n"
//
// feeds counts keep-alives since opening, and each rewrite also renews the file's
// modification time, so the box simulator reboots the box when an enabled watchdog
// has gone unfed for its time-out. A close after the magic character 'V' stops it
// (the line says "disabled"); a close without it leaves it running, as the kernel's
// drivers do.
#pragma once

class Watchdog {
public:
    Watchdog() = default;
    ~Watchdog() { Close(); }
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    // Opens the device at a box path write-only; 0, or -1 with errno set. A magic
    // character written before the open no longer counts: only a close after one
    // written since stops the watchdog.
    int Open(const char *boxPath);
    // Closes it; after WriteMagicClose this stops the watchdog.
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // WDIOC_SETOPTIONS with WDIOS_ENABLECARD / WDIOS_DISABLECARD; 0, or -1.
    int Enable();
    int Disable();
    // WDIOC_SETTIMEOUT in seconds; 0, or -1.
    int SetTimeout(int seconds);
    // WDIOC_KEEPALIVE; 0, or -1.
    int KeepAlive();
    // Writes the magic close character 'V'; 0, or -1.
    int WriteMagicClose();

private:
    int fd_ = -1;
    // The host stand-in's state; unused on the box.
    struct {
        bool enabled = false;
        bool magic = false;
        int timeout = 0;
        unsigned feeds = 0;
    } standIn_;
};
