/*
 * Carries infrared codes from a UDP socket to a UART on a thread of its own. The thread opens both
 * ends and reads eth0's subnet once, then handles one datagram at a time: receive, check the
 * sender, decode, wait for the UART, write. A datagram that fails a step is dropped and the loop
 * goes on with the next.
 */
#include "infrared_relay.h"

#include "debug_log.h"
#include "infrared_code.h"
#include "net_if.h"
#include "net_wait.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

namespace {

// eth0's IPv4 address and netmask; false when it has none.
bool Eth0Subnet(InfraredLan *lan)
{
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    bool found = false;
    for (ifaddrs *a = list; a != nullptr && !found; a = a->ifa_next) {
        // An interface can be listed without an address, so the null tests must come before
        // sa_family is read. eth0 may also appear with other address families, which are skipped.
        if (a->ifa_addr == nullptr || a->ifa_netmask == nullptr ||
            a->ifa_addr->sa_family != AF_INET || strcmp(a->ifa_name, "eth0") != 0)
            continue;
        lan->address = reinterpret_cast<sockaddr_in *>(a->ifa_addr)->sin_addr.s_addr;
        lan->netmask = reinterpret_cast<sockaddr_in *>(a->ifa_netmask)->sin_addr.s_addr;
        found = true;
    }
    // The address and netmask were copied by value, so lan stays valid after the list is freed.
    freeifaddrs(list);
    return found;
}

} // namespace

int infrared_init(Uart *uart, int id)
{
    static const char *const ports[] = {"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyS2"};
    // id indexes the three-entry table, so it is checked before use.
    if (id < 0 || id > 2) {
        printf("infrared_init, open id %d failed\n", id);
        return -1;
    }
    if (uart->Open(ports[id]) != 0) {
        printf("open is %d failed\n", id);
        return -1;
    }
    printf("open ttys_%d is ok\n", id);
    // The Uart object still holds this descriptor; callers use it for waiting and for the error
    // check, not to close it.
    return uart->fd();
}

int infrared_init_net(int port, InfraredLan *lan)
{
    // Close-on-exec keeps the socket from being inherited by programs the process executes.
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (sock < 0) {
        LogWrite(4, "func(%s),line=%d,socket is failed!!!\n", __func__, __LINE__);
        return -1;
    }
    char text[16];
    sockaddr_in own = {};
    // Both lookups are needed: the text gives the address to bind, lan the subnet that senders are
    // checked against.
    if (NetGetIfAddr("eth0", text) != 0 || !Eth0Subnet(lan)) {
        LogWrite(4, "get ip is failed!!!\n");
        close(sock);
        return -1;
    }
    own.sin_family = AF_INET;
    own.sin_port = htons((uint16_t)port);
    own.sin_addr.s_addr = inet_addr(text);
    if (bind(sock, reinterpret_cast<sockaddr *>(&own), sizeof(own)) != 0) {
        LogWrite(4, "infrard bind ip is failed!!!,fd=%d\n", sock);
        close(sock);
        return -1;
    }
    return sock;
}

bool InfraredSenderOnLan(const InfraredLan &lan, const sockaddr_in &sender)
{
    return sender.sin_family == AF_INET &&
           (sender.sin_addr.s_addr & lan.netmask) == (lan.address & lan.netmask);
}

void RelayInfraredOnce(int sock, Uart *uart, int debug, const InfraredLan &lan)
{
    if (NetWaitFd(sock, POLLIN, -1) != 1)
        return;
    uint8_t received[INFRARED_DATAGRAM_MAX] = {};
    sockaddr_in sender = {};
    socklen_t senderLength = sizeof(sender);
    // A datagram longer than 64 bytes is cut to the buffer, and its remainder is discarded.
    ssize_t n = recvfrom(sock, received, sizeof(received), 0,
                         reinterpret_cast<sockaddr *>(&sender), &senderLength);
    // An empty datagram gives 0 and is dropped here like a receive error.
    if (n <= 0) {
        LogWrite(4, "recvfrom is failed\n");
        return;
    }
    if (!InfraredSenderOnLan(lan, sender)) {
        printf("infrared code from %s refused: not on the LAN\n", inet_ntoa(sender.sin_addr));
        return;
    }
    uint8_t code[INFRARED_CODE_MAX];
    int count = DecodeInfraredCode(received, (int)n, code);
    // The datagram has already left the socket, so returning here loses this code.
    if (NetWaitFd(uart->fd(), POLLOUT, -1) != 1)
        return;
    if (debug) {
        printf("\nsend usart: ");
        for (int i = 0; i < count; i++)
            printf("%#x ", code[i]);
        printf("\n");
    }
    if (uart->Write(code, (size_t)count) < count)
        uart->DiscardOutput();
}

void *InfraredRelayThread(void *arg)
{
    const InfraredRelayArgs *args = static_cast<const InfraredRelayArgs *>(arg);
    pthread_setname_np(pthread_self(), "kvm_infrared");
    LogWrite(2, "kvm infrared pthread is run\n");
    Uart uart;
    InfraredLan lan = {};
    int uartFd = infrared_init(&uart, 0);
    int sock = infrared_init_net(args->port, &lan);
    // Both set-ups have run by now, so either may have succeeded alone; a socket that did open is
    // closed before the thread ends.
    if (uartFd < 0 || sock < 0) {
        LogWrite(4, "init usart or socket is failed!!\n");
        if (sock >= 0)
            close(sock);
        return nullptr;
    }
    // The flag is looked at between datagrams, not during a wait inside RelayInfraredOnce.
    while (args->running->load())
        RelayInfraredOnce(sock, &uart, *args->debug, lan);
    close(sock);
    return nullptr;
}
