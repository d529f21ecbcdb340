/*
 * Looks values up in a text table by where words stand, not by counting columns. TableValue
 * compares the byte span of a header word with the spans of the words on the next line. Both spans
 * are offsets into their own line, so a tab counts as one column.
 */
#include "stats_table.h"

#include "board.h"

#include <fstream>
#include <sstream>
#include <vector>

namespace {

struct Span {
    size_t begin, end;  // [begin, end) of a word in its line
};

std::vector<Span> Words(const std::string &line)
{
    std::vector<Span> words;
    size_t at = 0;
    for (;;) {
        size_t begin = line.find_first_not_of(" \t", at);
        if (begin == std::string::npos)
            return words;
        size_t end = line.find_first_of(" \t", begin);
        if (end == std::string::npos)
            end = line.size();
        words.push_back({begin, end});
        at = end;
    }
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

std::string TableValue(const std::string &table, const std::string &word)
{
    const std::vector<std::string> lines = Lines(table);
    for (size_t i = 0; i + 1 < lines.size(); i++) {
        for (const Span &head : Words(lines[i])) {
            if (lines[i].compare(head.begin, head.end - head.begin, word) != 0 ||
                head.end - head.begin != word.size())
                continue;
            // Half-open spans overlap when each begins before the other ends: a header at [4, 9)
            // takes a cell at [7, 11) but not one at [9, 12). The leftmost overlap wins.
            for (const Span &cell : Words(lines[i + 1]))
                if (cell.begin < head.end && head.begin < cell.end)
                    return lines[i + 1].substr(cell.begin, cell.end - cell.begin);
            // The first matching header decides; later lines are not tried.
            return std::string();
        }
    }
    return std::string();
}

std::string ReadTable(const std::string &boxPath)
{
    std::ifstream in(BoardPath(boxPath));
    std::stringstream text;
    // A file that did not open adds no characters.
    text << in.rdbuf();
    return text.str();
}
