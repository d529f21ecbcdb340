// Any client list gives a table of dotted IPv4 texts or empty entries, never more
// than the table holds.
#include "client_list.h"

#include "fuzz_box_root.h"

#include <arpa/inet.h>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    MakeFuzzBoxRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    EnterFuzzBoxRoot();
    WriteBoxFile("customer/client_ip_list.ini", data, size);
    char table[CLIENT_LIST_MAX][CLIENT_IP_SIZE];
    memset(table, 'x', sizeof(table));
    int n = ReadClientList(table);
    if (n < 0 || n > CLIENT_LIST_MAX)
        __builtin_trap();
    for (int i = 0; i < CLIENT_LIST_MAX; i++) {
        if (memchr(table[i], '\0', CLIENT_IP_SIZE) == nullptr)
            __builtin_trap();
        in_addr a;
        if (table[i][0] != '\0' && (i >= n || inet_pton(AF_INET, table[i], &a) != 1))
            __builtin_trap();
    }
    LeaveFuzzBoxRoot();
    return 0;
}
