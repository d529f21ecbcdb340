// The connected-player list in ClientTableSegment. Readers rely on the entries in
// use being contiguous from entry 0.
#include "segments.h"

int ClientTableAppend(ClientTableSegment *table, uint32_t address)
{
    if (table->count >= CLIENT_TABLE_MAX)
        return -1;
    table->address[table->count] = address;
    table->count++;
    return 0;
}

int ClientTableRemove(ClientTableSegment *table, int index)
{
    int count = table->count;
    if (index < 0 || index >= count)
        return -1;
    table->address[index] = 0;
    for (int i = index; i + 1 < count; i++)
        table->address[i] = table->address[i + 1];
    table->count = static_cast<uint8_t>(count - 1);
    return 0;
}
