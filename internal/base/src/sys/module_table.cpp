// Look-ups in the table of modules.
#include "module_table.h"

// Scans the table in order; the first row with the id wins, and an unknown id gives null.
const stModuleRow_t *FindModuleRow(int modId)
{
    for (const stModuleRow_t &row : kModuleRows) {
        if (row.modId == modId)
            return &row;
    }
    return nullptr;
}

std::map<std::string, int> ModuleTypeWords()
{
    std::map<std::string, int> words;
    for (const stModuleRow_t &row : kModuleRows) {
        // Rows without a word are left out, as a std::string key cannot be built from null.
        if (row.typeWord != nullptr)
            words[row.typeWord] = row.modId;
    }
    return words;
}
