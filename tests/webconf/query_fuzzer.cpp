// The query string splitter and the URL-encoded body decoder on any text: every
// parameter fits its field whole and holds no separator; every decoded field is no
// longer than the text it came from.
#include "form_decode.h"
#include "query.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    stQuery_t query;
    if (SplitQuery(text.c_str(), &query) == 0) {
        if (query.count < 0 || query.count > PARA_MAX)
            abort();
        for (int i = 0; i < query.count; i++) {
            const stQueryPara_t &para = query.para[i];
            if (memchr(para.name, '\0', PARA_FIELD_SIZE) == nullptr ||
                memchr(para.value, '\0', PARA_FIELD_SIZE) == nullptr ||
                strpbrk(para.name, ";=") != nullptr || strpbrk(para.value, ";=") != nullptr)
                abort();
        }
        char values[PARA_MAX][PARA_FIELD_SIZE];
        static const char *const kNames[] = {"info_select_idx", "Resolution"};
        if (para_str_des(&query, kNames, 2, values) == 0 && query.count < 3)
            abort();
    }

    std::vector<FormField> fields;
    if (DecodeUrlEncoded(text.data(), text.size(), &fields))
        for (const FormField &field : fields)
            if (field.name.size() + field.value.size() > size || field.isFile)
                abort();
    return 0;
}
