// Request framing of both RTSP servers: what a connection has read so far is
// cut into whole requests, each ending with its header block's empty line and
// the body its Content-Length announces, however TCP split or joined them.
#pragma once

#include <cstddef>
#include <string>

// A request with its body is at most this long; a connection that sends a
// longer one is closed.
constexpr size_t kRtspMaxRequest = 4096;

enum RtspFraming {
    kRtspNeedMore = 0,  // no whole request yet
    kRtspRequest = 1,   // one request taken out of input
    kRtspInterleaved = 2,  // one "$" frame (RFC 2326 section 10.12) taken out of input
    kRtspTooLong = -1,  // the request passes kRtspMaxRequest
};

// Takes the first whole request, or interleaved frame, off the front of input
// into request. Bytes between requests (the empty lines some clients send) are
// skipped.
RtspFraming RtspTakeRequest(std::string *input, std::string *request);

// The value of the header name (case-insensitive) in a request's header block,
// its spaces trimmed; "" when the header is absent.
std::string RtspHeader(const std::string &request, const char *name);
