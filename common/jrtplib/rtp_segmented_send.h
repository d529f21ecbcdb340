// Datagrams to one destination in as few system calls as the kernel allows:
// runs of equal datagrams as one segmented send (UDP_SEGMENT), which the kernel
// or the network card cuts into the same datagrams, the others through sendmmsg.
// Both the broadcast's transmitter and the standard RTSP sessions send so.
#pragma once

#include <sys/socket.h>
#include <netinet/in.h>

#include <atomic>
#include <cstddef>

namespace kes::rtp {

// The bytes count datagrams carry, each gathered from its message's iovecs.
size_t BatchBytes(const mmsghdr *msgs, unsigned count);

// count datagrams from msgs to `to` on sock; the messages' addresses are set
// here. segmenting: whether segmented sends are still tried on this socket; the
// first refusal (a kernel or device without them) clears it, and from then on
// everything goes through sendmmsg. A datagram the socket refuses is lost, as
// on any UDP path, and the rest still go.
void SendDatagrams(int sock, mmsghdr *msgs, unsigned count, const sockaddr_in &to,
                   std::atomic<bool> &segmenting);

}  // namespace kes::rtp
