#include "rtp_param_sets.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "mi_types.h"

namespace {

enum : uint8_t {
    kH264Sps = 7,
    kH264Pps = 8,
    kH265Vps = 32,
    kH265Sps = 33,
    kH265Pps = 34,
};

struct ParamSets {
    std::mutex lock;
    std::string vps, sps, pps;  // NAL units without start codes
    uint32_t generation = 0;
};

ParamSets &Noted()
{
    static ParamSets sets;
    return sets;
}

uint8_t NalType(uint32_t video_type, uint8_t first)
{
    return video_type == MI_STREAM_FORMAT_H264 ? first & 0x1F : (first >> 1) & 0x3F;
}

bool IsPicture(uint32_t video_type, uint8_t first)
{
    const uint8_t type = NalType(video_type, first);
    return video_type == MI_STREAM_FORMAT_H264 ? type >= 1 && type <= 5 : type <= 31;
}

// Calls take(unit, len) for every NAL unit of an Annex B byte stream that comes
// before the first coded slice (without the start codes and the zero bytes
// before them): the parameter sets lead a key picture, and the slices, which
// make up nearly all of a frame, need no scan.
template <typename Take>
void ForEachLeadingNal(uint32_t video_type, const uint8_t *data, uint32_t len, Take take)
{
    uint32_t start = 0;
    bool in = false;
    for (uint32_t i = 0; i + 3 <= len;) {
        const void *one = memchr(data + i + 2, 1, len - i - 2);
        if (one == nullptr)
            break;
        const uint32_t at = uint32_t(static_cast<const uint8_t *>(one) - data);
        if (data[at - 1] != 0 || data[at - 2] != 0) {
            i = at - 1;
            continue;
        }
        if (in) {
            uint32_t end = at - 2;
            while (end > start && data[end - 1] == 0)
                --end;
            if (end > start)
                take(data + start, end - start);
        }
        start = at + 1;
        if (start >= len || IsPicture(video_type, data[start]))
            return;
        in = true;
        i = start;
    }
    if (in && len > start)
        take(data + start, len - start);
}

// The NAL unit's payload without its emulation prevention bytes (00 00 03).
std::vector<uint8_t> Rbsp(const std::string &unit)
{
    std::vector<uint8_t> out;
    int zeros = 0;
    for (unsigned char c : unit) {
        if (zeros >= 2 && c == 3) {
            zeros = 0;
            continue;
        }
        zeros = c == 0 ? zeros + 1 : 0;
        out.push_back(c);
    }
    return out;
}

std::string Base64Of(const std::string &unit)
{
    return RtpBase64(reinterpret_cast<const uint8_t *>(unit.data()), unit.size());
}

std::string H264Fmtp(const ParamSets &s)
{
    std::string fmtp = "packetization-mode=1";
    if (s.sps.size() >= 4) {
        char level[32];
        snprintf(level, sizeof(level), ";profile-level-id=%02X%02X%02X", uint8_t(s.sps[1]),
                 uint8_t(s.sps[2]), uint8_t(s.sps[3]));
        fmtp += level;
    }
    if (!s.sps.empty() && !s.pps.empty())
        fmtp += ";sprop-parameter-sets=" + Base64Of(s.sps) + "," + Base64Of(s.pps);
    return fmtp;
}

std::string H265Fmtp(const ParamSets &s)
{
    std::string fmtp;
    // The general profile, tier and level of the sequence parameter set's
    // profile_tier_level(), which follows its NAL unit header and first byte.
    const std::vector<uint8_t> sps = Rbsp(s.sps);
    if (sps.size() >= 15) {
        char ptl[160];
        snprintf(ptl, sizeof(ptl),
                 "profile-space=%d;profile-id=%d;tier-flag=%d;level-id=%d;"
                 "interop-constraints=%02X%02X%02X%02X%02X%02X",
                 sps[3] >> 6, sps[3] & 0x1F, (sps[3] >> 5) & 1, sps[14], sps[8], sps[9], sps[10],
                 sps[11], sps[12], sps[13]);
        fmtp = ptl;
    }
    if (!s.vps.empty() && !s.sps.empty() && !s.pps.empty())
        fmtp += std::string(fmtp.empty() ? "" : ";") + "sprop-vps=" + Base64Of(s.vps) +
                ";sprop-sps=" + Base64Of(s.sps) + ";sprop-pps=" + Base64Of(s.pps);
    return fmtp;
}

}  // namespace

bool RtpNoteParamSets(uint32_t video_type, const uint8_t *data, uint32_t len)
{
    if (video_type != MI_STREAM_FORMAT_H264 && video_type != MI_STREAM_FORMAT_H265)
        return false;
    const bool h264 = video_type == MI_STREAM_FORMAT_H264;
    std::string vps, sps, pps;
    ForEachLeadingNal(video_type, data, len, [&](const uint8_t *unit, uint32_t n) {
        const std::string text(reinterpret_cast<const char *>(unit), n);
        switch (NalType(video_type, unit[0])) {
        case kH264Sps:
            if (h264)
                sps = text;
            break;
        case kH264Pps:
            if (h264)
                pps = text;
            break;
        case kH265Vps:
            if (!h264)
                vps = text;
            break;
        case kH265Sps:
            if (!h264)
                sps = text;
            break;
        case kH265Pps:
            if (!h264)
                pps = text;
            break;
        default:
            break;
        }
    });
    if (sps.empty() || pps.empty() || (!h264 && vps.empty()))
        return false;
    ParamSets &s = Noted();
    std::lock_guard<std::mutex> hold(s.lock);
    if (s.vps != vps || s.sps != sps || s.pps != pps) {
        s.vps = vps;
        s.sps = sps;
        s.pps = pps;
        s.generation++;
    }
    return true;
}

uint32_t RtpParamSetsGeneration(void)
{
    ParamSets &s = Noted();
    std::lock_guard<std::mutex> hold(s.lock);
    return s.generation;
}

std::string RtpFmtp(uint32_t video_type)
{
    ParamSets &s = Noted();
    std::lock_guard<std::mutex> hold(s.lock);
    return video_type == MI_STREAM_FORMAT_H264 ? H264Fmtp(s) : H265Fmtp(s);
}

void RtpForgetParamSets(void)
{
    ParamSets &s = Noted();
    std::lock_guard<std::mutex> hold(s.lock);
    s.vps.clear();
    s.sps.clear();
    s.pps.clear();
    s.generation++;
}

std::string RtpBase64(const uint8_t *data, size_t len)
{
    static const char kDigits[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < len; i += 3) {
        uint32_t v = uint32_t(data[i]) << 16;
        if (i + 1 < len)
            v |= uint32_t(data[i + 1]) << 8;
        if (i + 2 < len)
            v |= data[i + 2];
        out += kDigits[(v >> 18) & 63];
        out += kDigits[(v >> 12) & 63];
        out += i + 1 < len ? kDigits[(v >> 6) & 63] : '=';
        out += i + 2 < len ? kDigits[v & 63] : '=';
    }
    return out;
}
