/*
 * Folds sightings into one entry a box and renders the entries as text. Add is the only writer: it
 * finds the entry that a sighting belongs to, or makes one, then replaces its newest message and
 * counts it. Boxes hands out a sorted copy, and both Table and Json walk such a copy, so they
 * agree on the order. Ages are plain differences, so now must come from the clock that stamped the
 * sightings.
 */
#include "box_list.h"

#include "control_message.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cjson/cJSON.h>
#include <cstdio>
#include <ctime>
#include <memory>

namespace {

// One known hardware address is enough to make the hardware addresses decide, so an entry that has
// one and a sighting that has none differ even at the same IP address.
bool SameBox(const Sighting &a, const Sighting &b)
{
    return !a.mac.empty() || !b.mac.empty() ? a.mac == b.mac : a.address == b.address;
}

// The address as a number in host byte order, so that in one subnet .9 sorts before .10, which
// text order would reverse. What does not parse gives 0 and sorts first.
uint32_t Order(const std::string &address)
{
    in_addr a{};
    return inet_pton(AF_INET, address.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

const char *TypeName(int type)
{
    return type == MSG_BOOT ? "boot" : type == MSG_HEARTBEAT ? "heartbeat" : "other";
}

std::string UtcText(double at)
{
    const time_t t = (time_t)at;
    tm parts{};
    char text[32];
    gmtime_r(&t, &parts);
    strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

} // namespace

std::string PageUrl(const std::string &address)
{
    return "http://" + address + "/";
}

std::string StreamUrl(const std::string &address)
{
    return "http://" + address + "/main_stream.sdp";
}

std::string RtspUrl(const std::string &address)
{
    return "rtsp://" + address + ":6554/main_stream/";
}

std::string StandardRtspUrl(const std::string &address)
{
    return "rtsp://" + address + "/main_stream";
}

void BoxList::Add(const Sighting &sighting)
{
    auto known = std::find_if(boxes_.begin(), boxes_.end(),
                              [&](const SeenBox &b) { return SameBox(b.last, sighting); });
    if (known == boxes_.end()) {
        boxes_.push_back(SeenBox{});
        // Looked up again because push_back may move the entries and leave the old iterator
        // invalid.
        known = boxes_.end() - 1;
        known->first = sighting.at;
    }
    known->last = sighting;
    known->messages++;
    known->bootNotices += sighting.type == MSG_BOOT;
}

std::vector<SeenBox> BoxList::Boxes() const
{
    std::vector<SeenBox> sorted = boxes_;
    // Stable, so boxes with equal addresses stay in the order they were first seen.
    std::stable_sort(sorted.begin(), sorted.end(), [](const SeenBox &a, const SeenBox &b) {
        return Order(a.last.address) < Order(b.last.address);
    });
    return sorted;
}

std::string BoxList::Table(double now) const
{
    if (boxes_.empty())
        return "no box seen\n";
    char line[512];
    snprintf(line, sizeof(line), "%-15s  %-17s  %-4s  %-25s  %-10s  %s\n", "ADDRESS", "MAC",
             "MODE", "STATUS", "SEEN", "PAGE / STREAM / RTSP");
    std::string text = line;
    for (const SeenBox &b : Boxes()) {
        const Sighting &s = b.last;
        char seen[24];
        snprintf(seen, sizeof(seen), "%.1f s ago", std::max(0.0, now - s.at));
        // The widths are minimums: "0x00DD web media hdcp-off" just fills its 25 columns, and a
        // longer status pushes the rest right. The temporary strings behind the c_str() pointers
        // live until this statement ends.
        snprintf(line, sizeof(line), "%-15s  %-17s  %-4d  %-25s  %-10s  %s %s %s%s\n",
                 s.address.c_str(), s.mac.empty() ? "-" : s.mac.c_str(), s.mode,
                 StatusText(s.status).c_str(), seen, PageUrl(s.address).c_str(),
                 StreamUrl(s.address).c_str(), StandardRtspUrl(s.address).c_str(),
                 s.sender == s.address ? "" : ("  (sent from " + s.sender + ")").c_str());
        text += line;
    }
    return text;
}

std::string BoxList::Json(double now) const
{
    // The document owns what is attached to it: list is only borrowed, and each box passes to it
    // with cJSON_AddItemToArray, so one cJSON_Delete frees the whole tree.
    std::unique_ptr<cJSON, decltype(&cJSON_Delete)> doc(cJSON_CreateObject(), cJSON_Delete);
    cJSON *list = cJSON_AddArrayToObject(doc.get(), "boxes");
    for (const SeenBox &b : Boxes()) {
        const Sighting &s = b.last;
        char status[8];
        snprintf(status, sizeof(status), "0x%04X", s.status);
        cJSON *box = cJSON_CreateObject();
        cJSON_AddStringToObject(box, "address", s.address.c_str());
        cJSON_AddStringToObject(box, "sender", s.sender.c_str());
        if (s.mac.empty())
            cJSON_AddNullToObject(box, "mac");
        else
            cJSON_AddStringToObject(box, "mac", s.mac.c_str());
        cJSON_AddNumberToObject(box, "mode", s.mode);
        cJSON_AddStringToObject(box, "status", status);
        cJSON_AddBoolToObject(box, "web", StatusWeb(s.status));
        cJSON_AddBoolToObject(box, "media", StatusMedia(s.status));
        cJSON_AddBoolToObject(box, "hdcp", StatusHdcp(s.status));
        cJSON_AddStringToObject(box, "last_message", TypeName(s.type));
        cJSON_AddNumberToObject(box, "sequence", s.sequence);
        cJSON_AddStringToObject(box, "last_seen", UtcText(s.at).c_str());
        // Cut, not rounded: 2.37 s becomes 23.7, then 23, then 2.3, where the table prints 2.4.
        const double ago = (double)(long)(std::max(0.0, now - s.at) * 10) / 10;  // tenths
        cJSON_AddNumberToObject(box, "seen_ago_s", ago);
        cJSON_AddNumberToObject(box, "messages", b.messages);
        cJSON_AddNumberToObject(box, "boot_notices", b.bootNotices);
        cJSON_AddStringToObject(box, "page", PageUrl(s.address).c_str());
        cJSON_AddStringToObject(box, "stream", StreamUrl(s.address).c_str());
        cJSON_AddStringToObject(box, "rtsp", RtspUrl(s.address).c_str());
        cJSON_AddStringToObject(box, "rtsp_standard", StandardRtspUrl(s.address).c_str());
        cJSON_AddItemToArray(list, box);
    }
    std::unique_ptr<char, decltype(&cJSON_free)> text(cJSON_PrintUnformatted(doc.get()),
                                                      cJSON_free);
    // Printing gives null when it fails; the caller still gets a valid document then, with no
    // boxes in it.
    return text ? std::string(text.get()) + "\n" : "{\"boxes\":[]}\n";
}
