// The multipart decoder on any body: the first line is the Content-Type value.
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
    if (DecodeMultipart(type, text + start, size - start, &fields))
        for (const FormField &field : fields)
            if (field.value.size() > size || field.name.size() > size)
                __builtin_trap();
    return 0;
}
