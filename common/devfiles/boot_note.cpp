#include "boot_note.h"

#include "board.h"
#include "file_replace.h"

#include <cJSON.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace {

const char kNotePath[] = "/tmp/netinit_boot.json";

const BootSettings kAll[] = {BootSettings::kStored, BootSettings::kFactoryNetwork,
                             BootSettings::kFactoryFile, BootSettings::kNone};

std::string Member(const cJSON *note, const char *name)
{
    const char *text = cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(note, name));
    return text != nullptr ? text : "";
}

} // namespace

const char *BootSettingsName(BootSettings settings)
{
    switch (settings) {
    case BootSettings::kStored:
        return "stored";
    case BootSettings::kFactoryNetwork:
        return "factory_network";
    case BootSettings::kFactoryFile:
        return "factory_file";
    case BootSettings::kNone:
        break;
    }
    return "none";
}

int BootNoteWrite(const stBootNote_t &note)
{
    cJSON *json = cJSON_CreateObject();
    cJSON_AddStringToObject(json, "settings", BootSettingsName(note.settings));
    cJSON_AddStringToObject(json, "why", note.why.c_str());
    cJSON_AddStringToObject(json, "member", note.member.c_str());
    cJSON_AddStringToObject(json, "value", note.value.c_str());
    char *text = cJSON_PrintUnformatted(json);
    cJSON_Delete(json);
    int rc = text != nullptr ? ReplaceFile(BoardPath(kNotePath), text, strlen(text)) : -1;
    cJSON_free(text);
    return rc;
}

bool BootNoteRead(stBootNote_t *note)
{
    std::ifstream file(BoardPath(kNotePath));
    std::stringstream text;
    text << file.rdbuf();
    cJSON *json = cJSON_Parse(text.str().c_str());
    const std::string settings = Member(json, "settings");
    bool found = false;
    for (BootSettings known : kAll) {
        if (settings == BootSettingsName(known)) {
            note->settings = known;
            found = true;
        }
    }
    note->why = Member(json, "why");
    note->member = Member(json, "member");
    note->value = Member(json, "value");
    cJSON_Delete(json);
    return found;
}
