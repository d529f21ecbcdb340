// A reader of RTCP compound packets for the tests, written from RFC 3550
// section 6 on its own so that it checks the session's writer rather than
// repeating it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ParsedRtcp {
    bool ok = false;
    std::vector<int> types;   // packet types in order
    uint32_t report_ssrc = 0;
    bool has_sender_info = false;
    uint32_t ntp_msw = 0, ntp_lsw = 0, rtp_ts = 0, packets = 0, octets = 0;
    uint32_t sdes_ssrc = 0;
    std::string cname;
    uint32_t bye_ssrc = 0;
    std::string bye_reason;
    bool bye_has_reason = false;
};

inline uint32_t Be32(const uint8_t *p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

inline ParsedRtcp ParseRtcp(const std::vector<uint8_t> &d)
{
    ParsedRtcp r;
    size_t pos = 0;
    while (pos + 4 <= d.size()) {
        const uint8_t *p = d.data() + pos;
        if ((p[0] >> 6) != 2 || (p[0] & 0x20))
            return r;   // version 2, and nothing of ours is padded
        unsigned count = p[0] & 0x1F;
        size_t words = (size_t(p[2]) << 8 | p[3]) + 1;
        if (pos + words * 4 > d.size())
            return r;
        r.types.push_back(p[1]);
        switch (p[1]) {
        case 200:   // SR: SSRC, NTP, RTP timestamp, counts; no report blocks
            if (count != 0 || words != 7)
                return r;
            r.report_ssrc = Be32(p + 4);
            r.has_sender_info = true;
            r.ntp_msw = Be32(p + 8);
            r.ntp_lsw = Be32(p + 12);
            r.rtp_ts = Be32(p + 16);
            r.packets = Be32(p + 20);
            r.octets = Be32(p + 24);
            break;
        case 201:   // RR without report blocks
            if (count != 0 || words != 2)
                return r;
            r.report_ssrc = Be32(p + 4);
            break;
        case 202: {  // SDES: one chunk, CNAME item, null-terminated, padded
            if (count != 1)
                return r;
            r.sdes_ssrc = Be32(p + 4);
            size_t i = 8, end = words * 4;
            if (i + 2 > end || p[i] != 1 || i + 2 + p[i + 1] > end)
                return r;
            r.cname.assign(reinterpret_cast<const char *>(p + i + 2), p[i + 1]);
            i += 2 + p[i + 1];
            if (i >= end || p[i] != 0)
                return r;
            for (; i < end; ++i)
                if (p[i] != 0)
                    return r;
            break;
        }
        case 203:   // BYE: one SSRC, optional reason
            if (count != 1)
                return r;
            r.bye_ssrc = Be32(p + 4);
            if (words > 2) {
                size_t n = p[8];
                if (9 + n > words * 4)
                    return r;
                r.bye_has_reason = true;
                r.bye_reason.assign(reinterpret_cast<const char *>(p + 9), n);
            }
            break;
        default:
            return r;
        }
        pos += words * 4;
    }
    r.ok = pos == d.size() && !r.types.empty() && (r.types[0] == 200 || r.types[0] == 201);
    return r;
}
