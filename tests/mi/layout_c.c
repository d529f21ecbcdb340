/* The record layouts as a C compiler sees them, for comparison with C++. */
#include <stddef.h>

#include "mi.h"
#include "layout_table.h"

#define MI_LAYOUT_C(type, field) \
    {#type "." #field, sizeof(type), offsetof(type, field)},

static const MiLayoutEntry kEntries[] = {MI_LAYOUT_RECORDS(MI_LAYOUT_C)};

const MiLayoutEntry *MiLayoutFromC(size_t *count)
{
    *count = sizeof(kEntries) / sizeof(kEntries[0]);
    return kEntries;
}
