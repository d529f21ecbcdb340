/*
 * Keeps the RTSP connections in one dense array, with their addresses mirrored in
 * ClientTableSegment. An accept adds an entry, answers go out or queue through RtspSendAnswer,
 * later calls to RtspFlushConnection drain the queue, and removal closes the gap. No lock is taken
 * here, so calls must not overlap. An index is good only until the next removal, which may shift
 * it.
 */
#include "rtsp_connections.h"

#include <unistd.h>

#include <cstdio>
#include <unordered_map>
#include <utility>

#include "debug_log.h"
#include "rtp_state.h"
#include "rtsp_output.h"

namespace {

// The newest entry of the address: entries of an earlier run of the program stay
// in the segment, so a connection's own entry is never found by its index.
int ListedEntry(const ClientTableSegment *clients, uint32_t address)
{
    for (int i = clients->count - 1; i >= 0; --i)
        if (clients->address[i] == address)
            return i;
    return -1;
}

}  // namespace

bool RtspListClient(uint32_t address)
{
    ClientTableSegment *clients = RtpGlobal().conn.clients;
    if (clients == nullptr)
        return false;
    if (clients->count > CLIENT_TABLE_MAX - 1) {
        LogWrite(2, "error !! connection accept client is out 255\n");
        return false;
    }
    ClientTableAppend(clients, address);
    return true;
}

void RtspUnlistClient(uint32_t address)
{
    ClientTableSegment *clients = RtpGlobal().conn.clients;
    if (clients != nullptr)
        ClientTableRemove(clients, ListedEntry(clients, address));
}

int RtspAddConnection(int fd, uint32_t address)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    // 255 is also the largest value the 8-bit count can hold, so this check keeps count++ from
    // wrapping to 0.
    if (conn.count >= kRtspMaxConnections)
        return -1;
    const int index = conn.count;
    stRtspConn_t &c = conn.conns[index];
    c.fd = fd;
    c.address = address;
    c.listed = false;
    c.lastRequestMs = RtpMonotonicMs();
    c.dropped = false;
    c.pending.clear();
    conn.count++;
    conn.changed = true;
    c.listed = RtspListClient(address);
    if (!c.listed)
        return index;
    const uint8_t *octet = reinterpret_cast<const uint8_t *>(&address);
    printf("func(%s),line[%d],tmp ip=%#X, %d,%d,%d,%d\n", "Sesseion_AcceptMonitor", __LINE__,
           address, octet[0], octet[1], octet[2], octet[3]);
    return index;
}

void RtspRemoveConnection(int index)
{
    stRtspConnState_t &conn = RtpGlobal().conn;
    if (index < 0 || index >= conn.count)
        return;
    stRtspConn_t &c = conn.conns[index];
    close(c.fd);
    // Only a listed connection takes an entry out; otherwise an unlisted one could remove that of
    // another connection from the same host.
    if (c.listed)
        RtspUnlistClient(c.address);
    for (int i = index; i + 1 < conn.count; ++i)
        conn.conns[i] = std::move(conn.conns[i + 1]);
    conn.count--;
    // The vacated slot is reset so that no input or pending bytes reach its next user;
    // RtspAddConnection clears pending but not input.
    conn.conns[conn.count] = stRtspConn_t{};
    conn.changed = true;
}

int RtspFindConnection(int fd)
{
    const stRtspConnState_t &conn = RtpGlobal().conn;
    for (int i = 0; i < conn.count; ++i)
        if (conn.conns[i].fd == fd)
            return i;
    return -1;
}

int RtspChooseEvicted(uint32_t address)
{
    const stRtspConnState_t &conn = RtpGlobal().conn;
    std::unordered_map<uint32_t, int> held;
    held[address] = 1;
    for (int i = 0; i < conn.count; ++i)
        held[conn.conns[i].address]++;
    // Starting from the newcomer's host and replacing it only on a strictly larger count settles
    // ties against the newcomer: if A holds 3 and B holds 2, a newcomer from B makes it 3 to 3,
    // and B gives up its longest idle connection.
    uint32_t most = address;
    for (const auto &host : held)
        if (host.second > held[most])
            most = host.first;
    if (held[most] <= 1)
        return -1;
    int evicted = -1;
    for (int i = 0; i < conn.count; ++i) {
        const stRtspConn_t &c = conn.conns[i];
        if (c.address == most && (evicted < 0 || c.lastRequestMs < conn.conns[evicted].lastRequestMs))
            evicted = i;
    }
    return evicted;
}

bool RtspSendAnswer(int fd, const char *data, size_t len)
{
    const int index = RtspFindConnection(fd);
    if (index < 0) {
        RtspSendSome(fd, data, len);
        return true;
    }
    stRtspConn_t &c = RtpGlobal().conn.conns[index];
    if (c.dropped)
        return false;
    // After a failure or overflow, part of an answer may already have gone out, so dropped stops
    // later answers from following it.
    if (RtspOutput(fd, &c.pending, kRtspOutputLimit, data, len) != kRtspOutputOk) {
        c.dropped = true;
        return false;
    }
    return true;
}

bool RtspFlushConnection(int index)
{
    stRtspConn_t &c = RtpGlobal().conn.conns[index];
    // A failure does not set dropped; the caller has to act on the result.
    return RtspOutputFlush(c.fd, &c.pending);
}

void RtspPrintClients(void)
{
    const stRtspConnState_t &conn = RtpGlobal().conn;
    for (int i = 0; i < conn.count; ++i)
        if (conn.conns[i].listed)
            printf("func(%s),line[%d],tmp i=%d ip=%#X\n", "Sesseion_AcceptMonitor", __LINE__, i,
                   conn.conns[i].address);
}
