/*
 * Turns INI text into a flat map in one pass. Load joins physical lines from ReadLine into logical
 * ones, ParseLine sorts each out, and values are stored under the section last seen. NormalKey
 * shapes the key both when storing and when looking up, so the two sides must keep using it alike.
 * A dictionary is returned only if the whole input parsed.
 */
#include "iniparser.h"

#include <cctype>
#include <cstdlib>

namespace {

bool IsBlank(char c)
{
    return isspace((unsigned char)c) != 0;
}

void TrimBack(std::string &s)
{
    while (!s.empty() && IsBlank(s.back()))
        s.pop_back();
}

std::string Trim(const std::string &s)
{
    size_t begin = 0;
    while (begin < s.size() && IsBlank(s[begin]))
        begin++;
    std::string out = s.substr(begin);
    TrimBack(out);
    return out;
}

// Stored and looked-up keys alike: lower case, no blanks at the ends or beside a
// colon, so "Venc0 : STREAM_W" finds what "[VENC0]" and "stream_w =" stored.
std::string NormalKey(const std::string &key)
{
    std::string t = Trim(key);
    std::string out;
    out.reserve(t.size());
    for (size_t i = 0; i < t.size(); i++) {
        if (t[i] == ':') {
            // Blanks before the colon are already in out and are cut there; those after it are
            // skipped in the input by the loop below.
            TrimBack(out);
            out += ':';
            while (i + 1 < t.size() && IsBlank(t[i + 1]))
                i++;
        } else {
            out += (char)tolower((unsigned char)t[i]);
        }
    }
    return out;
}

// One physical line without its line feed: 1 when read, 0 at the end of input,
// -1 when it is longer than the reader takes (its rest is not read).
int ReadLine(FILE *in, std::string &line)
{
    line.clear();
    bool any = false;
    int c;
    while ((c = getc(in)) != EOF) {
        any = true;
        // The line feed is tested before the length, so a line of exactly 3096 characters passes
        // and a further character fails.
        if (c == '\n')
            return 1;
        if (line.size() == IniDict::IniMaxLine)
            return -1;
        line += (char)c;
    }
    // A last line without a line feed still counts as read; 0 needs an end of input with no
    // character before it.
    return any ? 1 : 0;
}

enum class LineKind { Blank, Section, Value, Error };

// Sorts out one logical line; a section gives its name, an assignment its key and
// value.
LineKind ParseLine(const std::string &raw, std::string &name, std::string &value)
{
    std::string line = Trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';')
        return LineKind::Blank;
    if (line[0] == '[' && line.back() == ']') {
        // The name ends at the first ']', so "[a] b]" opens section "a".
        name = Trim(line.substr(1, line.find(']') - 1));
        return LineKind::Section;
    }
    size_t eq = line.find('=');
    // The line is already trimmed, so '=' at position 0 means an assignment without a key.
    if (eq == std::string::npos || eq == 0)
        return LineKind::Error;
    name = Trim(line.substr(0, eq));
    std::string rest = Trim(line.substr(eq + 1));
    if (!rest.empty() && (rest[0] == '"' || rest[0] == '\'')) {
        // Only the same quote character closes the value, and what follows it is dropped: "a;b" #
        // x gives a;b. Without a closing quote the rest is taken whole, ';' and '#' included.
        size_t close = rest.find(rest[0], 1);
        if (close == std::string::npos) {
            value = rest.substr(1);
            return LineKind::Value;
        }
        // An empty pair of quotes has close == 1 and falls through to the unquoted path, which
        // cuts a trailing comment and then clears the bare pair.
        if (close > 1) {
            value = rest.substr(1, close - 1);
            return LineKind::Value;
        }
    }
    value = Trim(rest.substr(0, rest.find_first_of(";#")));
    if (value == "\"\"" || value == "''")
        value.clear();
    return LineKind::Value;
}

} // namespace

std::unique_ptr<IniDict> IniDict::Load(const char *path)
{
    std::unique_ptr<FILE, int (*)(FILE *)> in(fopen(path, "re"), fclose);
    if (!in) {
        fprintf(stderr, "iniparser: cannot open %s\n", path);
        return nullptr;
    }
    return Load(in.get(), path, stderr);
}

std::unique_ptr<IniDict> IniDict::Load(FILE *in, const char *name, FILE *err)
{
    std::unique_ptr<IniDict> dict(new IniDict);
    std::string section, physical, logical, key, value;
    int lineno = 0;
    int errors = 0;
    for (;;) {
        int got = ReadLine(in, physical);
        if (got != 0)
            lineno++;
        if (got < 0) {
            fprintf(err, "iniparser: input line too long in %s (%d)\n", name, lineno);
            return nullptr;
        }
        // If the input ends after a continued line, the text gathered so far is still parsed once,
        // and the check after the switch ends the loop.
        if (got == 0 && logical.empty())
            break;
        if (got > 0) {
            // Trimming first lets a backslash followed by blanks, or by a carriage return, still
            // continue the line.
            TrimBack(physical);
            bool continued = !physical.empty() && physical.back() == '\\';
            if (continued)
                physical.pop_back();
            // The parts are joined with nothing between them: "a = 1\" and then "2" give "a = 12".
            logical += physical;
            if (continued)
                continue;
        }
        switch (ParseLine(logical, key, value)) {
        case LineKind::Blank:
            break;
        case LineKind::Section:
            section = key;
            break;
        case LineKind::Value:
            // A repeated key keeps its last value; a key before any section is stored as ":key".
            dict->entries_[NormalKey(section + ":" + key)] = value;
            break;
        case LineKind::Error:
            // Every bad line is reported before the load fails.
            fprintf(err, "iniparser: syntax error in %s (%d):\n", name, lineno);
            fprintf(err, "-> %s\n", logical.c_str());
            errors++;
            break;
        }
        logical.clear();
        if (got == 0)
            break;
    }
    if (errors > 0)
        return nullptr;
    return dict;
}

const char *IniDict::GetString(const std::string &key, const char *def) const
{
    auto it = entries_.find(NormalKey(key));
    return it == entries_.end() ? def : it->second.c_str();
}

int IniDict::GetInt(const std::string &key, int def) const
{
    const char *text = GetString(key, nullptr);
    // Base 0 reads "0x10" as 16 and "010" as 8; text that is no number gives 0, not def.
    return text == nullptr ? def : (int)strtol(text, nullptr, 0);
}
