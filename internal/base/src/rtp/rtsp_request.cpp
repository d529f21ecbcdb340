/*
 * Cuts a connection's received bytes into whole requests and reads header values out of them.
 * RtspTakeRequest removes one request or interleaved frame from the front of input per call, so a
 * caller repeats it until it reports that more is needed; in that case nothing but leading line
 * breaks has been removed.
 */
#include "rtsp_request.h"

#include <strings.h>

#include <cstdint>

#include <cstdlib>
#include <cstring>

namespace {

// The end of the header block (just past its empty line), or npos.
size_t HeaderEnd(const std::string &text)
{
    const size_t crlf = text.find("\r\n\r\n");
    const size_t lf = text.find("\n\n");
    if (crlf == std::string::npos && lf == std::string::npos)
        return std::string::npos;
    // The earlier ending wins, so an empty line in a body or a later request is not taken for the
    // end of this header block.
    if (lf == std::string::npos || (crlf != std::string::npos && crlf < lf))
        return crlf + 4;
    return lf + 2;
}

}  // namespace

std::string RtspHeader(const std::string &request, const char *name)
{
    const size_t end = HeaderEnd(request);
    const size_t limit = end == std::string::npos ? request.size() : end;
    const size_t nameLen = strlen(name);
    // The search starts after the first line break, so the request line never matches, and limit
    // keeps it out of the body.
    for (size_t line = request.find('\n'); line != std::string::npos && line + 1 < limit;
         line = request.find('\n', line + 1)) {
        const size_t at = line + 1;
        if (request.size() - at <= nameLen || strncasecmp(request.c_str() + at, name, nameLen) != 0 ||
            request[at + nameLen] != ':')
            continue;
        size_t from = at + nameLen + 1, to = request.find('\n', from);
        if (to == std::string::npos)
            to = limit;
        while (from < to && (request[from] == ' ' || request[from] == '\t'))
            ++from;
        while (to > from && (request[to - 1] == '\r' || request[to - 1] == ' '))
            --to;
        return request.substr(from, to - from);
    }
    return "";
}

RtspFraming RtspTakeRequest(std::string *input, std::string *request)
{
    size_t skip = 0;
    while (skip < input->size() && ((*input)[skip] == '\r' || (*input)[skip] == '\n'))
        ++skip;
    input->erase(0, skip);
    if (!input->empty() && (*input)[0] == '$') {
        // '$', the channel, the length in two bytes, then the frame.
        if (input->size() < 4)
            return kRtspNeedMore;
        // The length is big-endian: bytes 0x01 0x02 give 258, so the frame is 262 bytes. The
        // uint8_t casts keep bytes above 0x7F from turning negative.
        const size_t frame = 4 + (size_t(uint8_t((*input)[2])) << 8 | uint8_t((*input)[3]));
        if (input->size() < frame)
            return kRtspNeedMore;
        request->assign(*input, 0, frame);
        input->erase(0, frame);
        return kRtspInterleaved;
    }
    const size_t end = HeaderEnd(*input);
    if (end == std::string::npos)
        return input->size() > kRtspMaxRequest ? kRtspTooLong : kRtspNeedMore;
    const std::string length = RtspHeader(input->substr(0, end), "Content-Length");
    char *rest = nullptr;
    const unsigned long body = length.empty() ? 0 : strtoul(length.c_str(), &rest, 10);
    // strtoul accepts a minus sign and wraps the value, hence the test for '-'. Testing body alone
    // first keeps end + body from overflowing.
    if ((rest != nullptr && *rest != '\0') || length[0] == '-' || body > kRtspMaxRequest ||
        end + body > kRtspMaxRequest)
        return kRtspTooLong;
    if (input->size() < end + body)
        return kRtspNeedMore;
    request->assign(*input, 0, end + body);
    input->erase(0, end + body);
    return kRtspRequest;
}
