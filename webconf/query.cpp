/*
 * Cuts a query string into fixed-size fields, then hands values out by position. SplitQuery copies
 * each piece, so the result does not depend on the text afterwards. A failure part-way resets
 * count to 0, so para_str_des finds no half-read query.
 */
#include "query.h"

#include <cstring>

namespace {

// Copies [text, text + length) into a field; false when it does not fit.
bool CopyField(const char *text, size_t length, char *field)
{
    if (length >= PARA_FIELD_SIZE)
        return false;
    memcpy(field, text, length);
    field[length] = '\0';
    return true;
}

} // namespace

int SplitQuery(const char *text, stQuery_t *query)
{
    query->count = 0;
    if (text == nullptr)
        return -1;
    for (const char *at = text;; at++) {
        size_t length = strcspn(at, ";");
        if (query->count == PARA_MAX) {
            query->count = 0;
            return -1;
        }
        stQueryPara_t *para = &query->para[query->count];
        // In "Resolution=5" the name length is 10 of 12, so the value starts at offset 11. Without
        // '=' the two lengths are equal and the value stays empty.
        size_t nameLength = strcspn(at, ";=");
        const char *value = at + nameLength;
        size_t valueLength = 0;
        if (nameLength < length) {
            value++;
            valueLength = strcspn(value, ";=");
        }
        if (!CopyField(at, nameLength, para->name) || !CopyField(value, valueLength, para->value)) {
            query->count = 0;
            return -1;
        }
        query->count++;
        // Lands on ';' or the terminator; the loop's at++ skips the ';', so a trailing one adds an
        // empty parameter.
        at += length;
        if (*at == '\0')
            return 0;
    }
}

int para_str_des(const stQuery_t *query, const char *const *names, int count,
                 char (*values)[PARA_FIELD_SIZE])
{
    for (int i = 0; i < count; i++) {
        if (i + 1 >= query->count || strcmp(query->para[i + 1].name, names[i]) != 0)
            return -1;
        memcpy(values[i], query->para[i + 1].value, PARA_FIELD_SIZE);
    }
    return 0;
}
