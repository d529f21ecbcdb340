/*
 * Judges whether a configuration text can be used and prints such documents on the console,
 * freeing each parsed cJSON tree before returning.
 */
#include "config_document.h"

#include "cJSON.h"
#include "device_config.h"
#include "segments.h"

#include <cstdio>

const char *ConfigTextUnusable(const std::string &text, std::string *why)
{
    if (text.empty())
        return "it is empty";
    if (text.size() >= CONFIG_TEXT_SIZE) {
        *why = "it is too long for the config segment (" + std::to_string(text.size()) + " bytes)";
        // This reason points into the caller's why, so it holds only while that string lives
        // unchanged; the other reasons are literals.
        return why->c_str();
    }
    cJSON *doc = cJSON_Parse(text.c_str());
    bool object = cJSON_IsObject(doc);
    cJSON_Delete(doc);
    if (doc == nullptr)
        return "it is not JSON";
    return object ? nullptr : "it is not a JSON object";
}

void parse_file(const char *path)
{
    std::string text;
    if (ReadConfigFile(path, &text))
        parse_str(text.c_str());
}

void parse_str(const char *text)
{
    cJSON *doc = cJSON_Parse(text);
    if (doc == nullptr) {
        const char *at = cJSON_GetErrorPtr();
        printf("cJSON_Parse() failed.errno=%d.\n", at != nullptr ? static_cast<int>(at - text) : 0);
        return;
    }
    char *printed = cJSON_Print(doc);
    if (printed != nullptr)
        printf("%s\n", printed);
    // cJSON_Print allocates through cJSON's own hooks, so its text goes back through cJSON_free.
    cJSON_free(printed);
    cJSON_Delete(doc);
}
