// The multipart decoder on any body: the first line is the Content-Type value. The
// body fed whole and fed in pieces (of a size its length picks) decodes the same.
#include "form_decode.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const char *text = reinterpret_cast<const char *>(data);
    size_t line = 0;
    while (line < size && text[line] != '\n')
        line++;
    const std::string type(text, line);
    const size_t start = line < size ? line + 1 : size;
    std::vector<FormField> fields;
    bool whole = DecodeMultipart(type, text + start, size - start, &fields);
    if (whole)
        for (const FormField &field : fields)
            if (field.value.size() > size || field.name.size() > size || field.size != field.value.size())
                __builtin_trap();
    std::vector<FormField> pieces;
    if (DecodeMultipart(type, text + start, size - start, &pieces, 1 + size % 13) != whole ||
        pieces.size() != fields.size())
        __builtin_trap();
    for (size_t i = 0; i < fields.size(); i++)
        if (pieces[i].name != fields[i].name || pieces[i].value != fields[i].value ||
            pieces[i].fileName != fields[i].fileName)
            __builtin_trap();
    return 0;
}
