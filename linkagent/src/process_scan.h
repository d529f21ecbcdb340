// The process list as "pstree -p" shows it, and what the health monitor reads from
// it: the status bits of the web server and the media path, the set of programs
// and threads the application check wants, and whether one name is listed.
//
// A running media path is mediacast sending either a stored picture (the output
// thread of the file module's port 0, no signal, or port 1, unsupported signal) or
// the live one (the encoder's output thread).
#pragma once

#include <cstdint>

// Status bits the scan adds: the web server runs, the media path runs.
constexpr uint16_t STATUS_WEB_BITS = 0x0014;
constexpr uint16_t STATUS_MEDIA_BITS = 0x00C8;

// The media kind a scan has seen: file output, then encoder output (the later wins).
constexpr uint8_t MEDIA_KIND_NONE = 0;
constexpr uint8_t MEDIA_KIND_FILE = 1;
constexpr uint8_t MEDIA_KIND_VENC = 2;

// The application check's set: one bit per entry that must be listed.
constexpr int APP_BOA = 1;
constexpr int APP_MEDIACAST = 2;
constexpr int APP_MEDIA_THREAD = 4;
constexpr int APP_RTP_THREAD = 8;
constexpr int APP_ALL = 15;

// The output threads of the stored pictures and of the live picture.
extern const char *const STORED_PICTURE_THREADS[2]; // "FILE_OUT_0", "FILE_OUT_1"
constexpr char LIVE_PICTURE_THREAD[] = "VENC_OUT_0";
// The streaming application's process.
constexpr char MEDIA_APP_PROCESS[] = "mediacast";

// Adds the bits of what the listing shows to *status, keeping *mediaKind across
// scans. The new status, or -1 (status unchanged) when no listing could be had.
int ScanProcessList(uint16_t *status, uint8_t *mediaKind);

// The main loop's process scan: ScanProcessList with the daemon's own media kind,
// which no scan resets.
int ScanProcesses(uint16_t *status);

// The application check's set of listed entries, or -2 when no listing could be had.
int ListedApps(void);

// 0 when a line of the listing contains text, -1 when none does, -2 for a null
// text or no listing.
int ProcessListed(const char *text);

// 0 when the live picture's capture should be running: mediacast is listed and no
// stored picture plays. -1 when mediacast is missing or a stored picture plays, -2
// for no listing.
int LiveCaptureListed(void);
