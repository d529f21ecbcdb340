// Owners for what cJSON hands out: documents and printed texts.
#pragma once

#include <cJSON.h>

#include <memory>

struct JsonDelete {
    void operator()(cJSON *item) const { cJSON_Delete(item); }
};
struct JsonTextFree {
    void operator()(char *text) const { cJSON_free(text); }
};
using Json = std::unique_ptr<cJSON, JsonDelete>;
using JsonText = std::unique_ptr<char, JsonTextFree>;
