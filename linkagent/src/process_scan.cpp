#include "process_scan.h"

#include "board.h"
#include "command_pipe.h"
#include "debug_log.h"

#include <cstring>

const char *const STORED_PICTURE_THREADS[2] = {"FILE_OUT_0", "FILE_OUT_1"};

namespace {

constexpr int kLineSize = 256;

// Seen by the scans of the main thread; never reset.
uint8_t daemonMediaKind = MEDIA_KIND_NONE;

int OpenListing(CommandPipe *listing)
{
    if (listing->Open(BoardProcessList) != 0) {
        LogWrite(4, "popen is failed!!!\n");
        return -1;
    }
    return 0;
}

// Reads what is left before closing, so that a listing left early ends normally
// rather than by a broken pipe, which would count as a failed listing.
int CloseListing(CommandPipe *listing)
{
    char rest[kLineSize];
    while (listing->ReadLine(rest, sizeof(rest)) != nullptr) {
    }
    return listing->Close();
}

bool Has(const char *line, const char *text)
{
    return strstr(line, text) != nullptr;
}

bool HasStoredPicture(const char *line)
{
    return Has(line, STORED_PICTURE_THREADS[0]) || Has(line, STORED_PICTURE_THREADS[1]);
}

// 0 when a line of the listing passes the test, -1 when none does, -2 for no listing.
template <typename Test>
int ListingHas(Test test)
{
    CommandPipe listing;
    if (OpenListing(&listing) != 0)
        return -2;
    char line[kLineSize];
    while (listing.ReadLine(line, sizeof(line)) != nullptr) {
        if (test(line)) {
            CloseListing(&listing);
            return 0;
        }
    }
    CloseListing(&listing);
    return -1;
}

// The first matching rule gives a line's bit.
int AppBit(const char *line)
{
    if (Has(line, "boa"))
        return APP_BOA;
    if (Has(line, MEDIA_APP_PROCESS))
        return APP_MEDIACAST;
    if (HasStoredPicture(line) || Has(line, LIVE_PICTURE_THREAD))
        return APP_MEDIA_THREAD;
    if (Has(line, "Rtp") || Has(line, "rtsp"))
        return APP_RTP_THREAD;
    return 0;
}

} // namespace

int ScanProcessList(uint16_t *status, uint8_t *mediaKind)
{
    CommandPipe listing;
    if (OpenListing(&listing) != 0)
        return -1;
    uint16_t value = *status;
    char line[kLineSize];
    while (listing.ReadLine(line, sizeof(line)) != nullptr) {
        if (Has(line, "boa"))
            value |= STATUS_WEB_BITS;
        if (HasStoredPicture(line))
            *mediaKind = MEDIA_KIND_FILE;
        if (Has(line, LIVE_PICTURE_THREAD))
            *mediaKind = MEDIA_KIND_VENC;
        if (Has(line, "rtsp")) {
            if (*mediaKind != MEDIA_KIND_NONE)
                value |= STATUS_MEDIA_BITS;
            break;
        }
        if (Has(line, "RtpSendMedia") && *mediaKind != MEDIA_KIND_NONE) {
            value |= STATUS_MEDIA_BITS;
            break;
        }
    }
    if (CloseListing(&listing) == -1)
        return -1;
    *status = value;
    return value;
}

int ListedApps(void)
{
    CommandPipe listing;
    if (OpenListing(&listing) != 0)
        return -2;
    int set = 0;
    char line[kLineSize];
    while (listing.ReadLine(line, sizeof(line)) != nullptr)
        set |= AppBit(line);
    CloseListing(&listing);
    return set;
}

int ScanProcesses(uint16_t *status)
{
    return ScanProcessList(status, &daemonMediaKind);
}

int ProcessListed(const char *text)
{
    if (text == nullptr)
        return -2;
    return ListingHas([text](const char *line) { return Has(line, text); });
}

int LiveCaptureListed(void)
{
    CommandPipe listing;
    if (OpenListing(&listing) != 0)
        return -2;
    bool app = false, stored = false;
    char line[kLineSize];
    while (listing.ReadLine(line, sizeof(line)) != nullptr) {
        app = app || Has(line, MEDIA_APP_PROCESS);
        stored = stored || HasStoredPicture(line);
    }
    CloseListing(&listing);
    return app && !stored ? 0 : -1;
}
