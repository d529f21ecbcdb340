/*
 * Latches a ready flag from the link state of a network interface and the result of a reachability
 * probe. NetReadinessStep runs the probe only while the link is up and the flag is still clear.
 * ClientProbe picks the address for a ping and PingOnce runs it as a child process, blocking the
 * caller until its output ends. The client list is read afresh for each probe while the index
 * lives on between them.
 */
#include "network_ready.h"

#include "command_pipe.h"
#include "debug_log.h"

#include <cstdio>
#include <cstring>

void NetReadinessStep(NetReadiness *r, int linkState, const std::function<int()> &probe)
{
    if (linkState != 0) {
        r->netReady = 0;
        return;
    }
    if (r->netReady)
        return;
    if (probe() == 0) {
        r->netReady = 1;
        printf("check ethool is up!\n");
        return;
    }
    r->probeFailures++;
    // With probeLimit 3, two failures before an outage and one after it reach the limit: the flag
    // is set without a reply and the count restarts at 0.
    if (r->probeFailures >= r->probeLimit) {
        printf("check ping up %d,so telnet_work_flag=1\n", r->probeLimit);
        r->probeFailures = 0;
        r->netReady = 1;
    }
}

void ClientProbe::Start()
{
    int count = ReadClientList(table_);
    // Five entries start the walk at 4; an empty or unreadable list starts it at 0.
    index_ = count - 1 < 0 ? 0 : count - 1;
    printf("get ping ip num=%d\n", index_);
}

int PingOnce(const char *address)
{
    const char *argv[] = {"ping", "-c", "1", "-W", "1", address, nullptr};
    CommandPipe ping;
    if (ping.Open(argv) != 0) {
        LogWrite(4, "popen is failed!!!\n");
        return -1;
    }
    printf("cmd is ping -c 1 -W 1 %s\n", address);
    int result = -1;
    char line[256];
    // Reads on after the reply line, so ping's output is drained before the close.
    while (ping.ReadLine(line, sizeof(line)) != nullptr) {
        if (result != 0 && strstr(line, "seq=") != nullptr && strstr(line, "time=") != nullptr) {
            result = 0;
            printf("ping get seq and time!!!\n");
        }
    }
    printf("ping is %d\n", result);
    ping.Close();
    return result;
}

int ClientProbe::ProbeNextClient(const char *ownAddress)
{
    int count = ReadClientList(table_);
    if (count < 0)
        return -1;
    if (count == 0) {
        printf("not find ip\n");
        return 0;
    }
    printf("get load ip = %s,index=%d\n", ownAddress, index_);
    // Indexes left from a longer list name empty entries; they are probed (and
    // fail) like any other, so only indexes inside the table are compared.
    while (index_ < CLIENT_LIST_MAX && (strcmp(table_[index_], ownAddress) == 0 ||
                                        strcmp(table_[index_], "127.0.0.1") == 0)) {
        // Running off the beginning ends the call without a ping. With the own address at 0, a
        // client at 1 and index_ 0, this call returns -2 and the next one pings the client.
        index_--;
        if (index_ < 0) {
            index_ = count - 1;
            printf("not find ip tmp_index >= client_ip_list_num\n");
            return -2;
        }
    }
    char address[CLIENT_IP_SIZE] = "";
    if (index_ < CLIENT_LIST_MAX)
        memcpy(address, table_[index_], sizeof(address));
    // Moves on before the ping and whatever its result, so a silent client does not hold up the
    // others: three entries go 2, 1, 0, 2.
    index_--;
    if (index_ < 0)
        index_ = count - 1;
    // An empty entry has nobody to ask.
    if (address[0] == '\0')
        return -1;
    return PingOnce(address);
}
