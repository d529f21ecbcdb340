// How many requests webconf serves at once. The web server starts one webconf per
// request and each waits for its body, so without a bound a LAN host that sends
// headers and never a body could hold as many processes as it opens connections.
// Each request takes a slot first, before any of its body is read: at most
// kSlotsPerHost of one client address and kSlotsInAll altogether. A request that
// finds none is answered at once with the busy answer, never queued.
//
// The slots are records of one file in the box's /tmp, each held with a record
// lock for as long as its process lives, so a killed webconf frees its slot with
// its death and a record's address only counts while its lock is held.
#pragma once

constexpr int kSlotsPerHost = 4;
constexpr int kSlotsInAll = 8;

// The busy answer's words, before the final "Failed".
extern const char kBusyAnswer[];

// Takes a slot for the client address (REMOTE_ADDR, null when the server gave
// none: such requests share one budget). Returns 0 when taken (held until the
// process ends), -1 when every slot the client may use is taken. A slot table that
// cannot be opened takes nothing and refuses nothing.
int RequestSlotTake(const char *clientAddress);
