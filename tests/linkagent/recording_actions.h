// LoopActions that record what the loop sets in motion, at the time of the pass.
#pragma once

#include "loop_clock.h"
#include "main_loop.h"

#include <string>
#include <vector>

struct LoopEvent {
    std::string what; // "scan", "apps", "probe", "boot", "heartbeat", "refresh",
                      // "feed", "button", "press <code>"
    timeval at;
    uint16_t status;  // the status a message carried
};

class RecordingActions : public LoopActions {
public:
    int linkState = 0;
    int probeResult = 0;
    int scanResult = 1;     // > 0: the scan succeeds
    uint16_t scanBits = 0;  // bits a successful scan adds
    bool appsClearBootNotice = false;
    int buttonCode = 0;
    CheckThreadProgress checkThread = {};
    timeval now = {};       // the time of the pass being run
    bool realClock = false; // record the loop clock's time instead
    std::vector<LoopEvent> events;

    int ScanProcesses(uint16_t *status) override
    {
        Note("scan");
        if (scanResult <= 0)
            return scanResult;
        *status = (uint16_t)(*status | scanBits);
        return *status;
    }
    int CheckApps(uint8_t *bootNoticeSent) override
    {
        Note("apps");
        if (appsClearBootNotice)
            *bootNoticeSent = 0;
        return -1;
    }
    int Eth0LinkState() override { return linkState; }
    int ProbeNextClient() override
    {
        Note("probe");
        return probeResult;
    }
    int SendControlMessage(int type, uint16_t status) override
    {
        Note(type == 2 ? "boot" : type == 1 ? "heartbeat" : "type " + std::to_string(type),
             status);
        return 0;
    }
    void RefreshClientList() override { Note("refresh"); }
    CheckThreadProgress CheckThreadNow() override { return checkThread; }
    void FeedWatchdog() override { Note("feed"); }
    int ReadButton() override
    {
        Note("button");
        return buttonCode;
    }
    void ButtonAction(int code) override { Note("press " + std::to_string(code)); }

    int Count(const std::string &what) const
    {
        int n = 0;
        for (const LoopEvent &e : events)
            n += e.what == what;
        return n;
    }
    // The events of one kind, in order.
    std::vector<LoopEvent> Of(const std::string &what) const
    {
        std::vector<LoopEvent> out;
        for (const LoopEvent &e : events)
            if (e.what == what)
                out.push_back(e);
        return out;
    }

private:
    void Note(const std::string &what, uint16_t status = 0)
    {
        events.push_back({what, realClock ? LoopNow() : now, status});
    }
};
