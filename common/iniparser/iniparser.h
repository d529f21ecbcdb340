// The INI reader: loads the pipeline description into a dictionary of
// "section:key" entries.
//
// Line syntax: "[name]" opens a section; "key = value" sets a key of the current
// section; a line whose first non-blank character is '#' or ';' is a comment; blank
// lines are ignored; a line ending with a backslash continues on the next one.
// Names are stored in lower case without their surrounding blanks. A value in double
// or single quotes keeps ';' and '#'; an unquoted value ends at the first of them.
// Lines of up to IniMaxLine characters (line feed not counted) are read; a longer
// line, or a line that is none of the above, makes the whole load fail.
#pragma once

#include <cstdio>
#include <map>
#include <memory>
#include <string>

class IniDict {
public:
    static constexpr size_t IniMaxLine = 3096;

    // Loads the file at path. On failure prints the reason on stderr
    // ("iniparser: cannot open ...", "... input line too long ...", "... syntax
    // error ...") and returns null.
    static std::unique_ptr<IniDict> Load(const char *path);
    // The same from an open stream; name is the file name used in the messages,
    // which go to err.
    static std::unique_ptr<IniDict> Load(FILE *in, const char *name, FILE *err);

    // The value stored under "section:key" (case and blanks around the colon and at
    // the ends do not matter), or def when there is none. The text lives as long as
    // the dictionary.
    const char *GetString(const std::string &key, const char *def) const;
    // The value converted with strtol base 0, or def when the key is missing.
    int GetInt(const std::string &key, int def) const;

private:
    std::map<std::string, std::string> entries_;
};
