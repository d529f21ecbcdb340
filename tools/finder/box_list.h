// Every box the finder has seen, one entry a box, and the two ways it shows
// them: a table for people and JSON for programs.
#pragma once

#include "sighting.h"

#include <string>
#include <vector>

struct SeenBox {
    Sighting last;           // the newest message
    double first = 0;        // when the first came
    int messages = 0;
    int bootNotices = 0;
};

class BoxList {
public:
    // Takes a sighting in. A box is known by its hardware address when the
    // sighting has one (a box whose address changes stays one box), else by the
    // address it carries.
    void Add(const Sighting &sighting);
    // The boxes, by address.
    std::vector<SeenBox> Boxes() const;

    // A header line and one line a box; "no box seen" when there is none. now:
    // the wall clock, for the time since each box was last heard.
    std::string Table(double now) const;
    // {"boxes":[...]} on one line.
    std::string Json(double now) const;

private:
    std::vector<SeenBox> boxes_;
};

// The URLs a box answers at: its page, the stream's description that players
// open, its own RTSP server (port 6554) and the standard RTSP server (port 554)
// that players such as ffplay, GStreamer and mpv open.
std::string PageUrl(const std::string &address);
std::string StreamUrl(const std::string &address);
std::string RtspUrl(const std::string &address);
std::string StandardRtspUrl(const std::string &address);
