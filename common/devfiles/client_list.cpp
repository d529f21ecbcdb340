/*
 * Turns the kernel's neighbour table into arp-style text and later picks the addresses back out of
 * it. The two directions meet only in the file: the writer puts each address between parentheses,
 * and the reader looks at nothing else in a line. Neither keeps state between calls.
 */
#include "client_list.h"

#include "board.h"
#include "debug_log.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <net/if_arp.h>

namespace {

const char kClientList[] = "/customer/client_ip_list.ini";
const char kNeighbourTable[] = "/proc/net/arp";

// One line of arp's listing, from one row of the kernel's table.
void PrintNeighbour(FILE *out, const char *ip, unsigned flags, const char *hw, const char *dev)
{
    fprintf(out, "? (%s) at ", ip);
    // Flags 0x6 (ATF_COM and ATF_PERM) give the hardware address, "[ether] PERM on eth0"; flags 0
    // give "<incomplete> on eth0".
    if (flags & ATF_COM)
        fprintf(out, "%s [ether] ", hw);
    else
        fputs(flags & ATF_PUBL ? "* " : "<incomplete> ", out);
    if (flags & ATF_PERM)
        fputs("PERM ", out);
    if (flags & ATF_PUBL)
        fputs("PUB ", out);
    fprintf(out, "on %s\n", dev);
}

// The address between the '(' at open and the next ')', when it is a dotted IPv4
// text; probes hand the entries to ping, so nothing else may pass.
void TakeAddress(const char *open, char entry[CLIENT_IP_SIZE])
{
    const char *close = strchr(open + 1, ')');
    if (close == nullptr)
        return;
    size_t length = static_cast<size_t>(close - (open + 1));
    if (length >= CLIENT_IP_SIZE)
        return;
    char text[CLIENT_IP_SIZE];
    memcpy(text, open + 1, length);
    text[length] = '\0';
    in_addr address;
    if (inet_pton(AF_INET, text, &address) == 1)
        memcpy(entry, text, length + 1);
}

} // namespace

int WriteClientList(void)
{
    FILE *out = fopen(BoardPath(kClientList).c_str(), "we");
    if (out == nullptr)
        return -1;
    FILE *in = fopen(kNeighbourTable, "re");
    if (in == nullptr) {
        fclose(out);
        return -1;
    }
    char line[256];
    // The first line names the columns.
    if (fgets(line, sizeof(line), in) != nullptr) {
        while (fgets(line, sizeof(line), in) != nullptr) {
            char ip[64], hw[64], mask[64], dev[64];
            unsigned type = 0;
            unsigned flags = 0;
            // Each width is one less than its array, for the terminator. A row without all six
            // fields ends the copy; the rows already printed stay.
            if (sscanf(line, "%63s 0x%x 0x%x %63s %63s %63s", ip, &type, &flags, hw, mask,
                       dev) != 6)
                break;
            PrintNeighbour(out, ip, flags, hw, dev);
        }
    }
    fclose(in);
    // Buffered lines may reach the file only now, so a failed last flush must count as a failed
    // write.
    return fclose(out) == 0 ? 0 : -1;
}

int ReadClientList(char table[CLIENT_LIST_MAX][CLIENT_IP_SIZE])
{
    // table is really a pointer here, so the size is spelled out as the array type: 150 * 16 =
    // 2400 bytes. Clearing before the open leaves empty entries even on -1.
    memset(table, 0, sizeof(char[CLIENT_LIST_MAX][CLIENT_IP_SIZE]));
    FILE *file = fopen(BoardPath(kClientList).c_str(), "re");
    if (file == nullptr) {
        LogWrite(2, "fopen /customer/client_ip_list.ini is failed!!!\n");
        return -1;
    }
    int count = 0;
    char line[512];
    while (count < CLIENT_LIST_MAX && fgets(line, sizeof(line), file) != nullptr) {
        const char *open = strchr(line, '(');
        if (open == nullptr)
            continue;
        TakeAddress(open, table[count]);
        count++;
    }
    if (count > 0) {
        printf("get arp ip is:\n");
        for (int i = 0; i < count; i++)
            printf("%s\n", table[i]);
    }
    fclose(file);
    return count;
}
