// Any bytes as a pipeline description: the reader either loads them or fails with
// its own message, never crashes, and a successful load says nothing.
#include "iniparser.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
    char *messages = nullptr;
    size_t length = 0;
    FILE *err = open_memstream(&messages, &length);
    if (in == nullptr || err == nullptr)
        abort();
    std::unique_ptr<IniDict> dict = IniDict::Load(in, "fuzz.ini", err);
    fclose(in);
    fclose(err);
    std::string said(messages, length);
    free(messages);

    static const char *const reasons[] = {
        "iniparser: input line too long in fuzz.ini (",
        "iniparser: syntax error in fuzz.ini (",
    };
    if (dict) {
        if (!said.empty())
            abort();
        // Lookups take any text as a key.
        std::string key(reinterpret_cast<const char *>(data), size < 64 ? size : 64);
        dict->GetString(key, nullptr);
        dict->GetInt(key, 0);
    } else if (said.compare(0, strlen(reasons[0]), reasons[0]) != 0 &&
               said.compare(0, strlen(reasons[1]), reasons[1]) != 0) {
        abort();
    }
    return 0;
}
