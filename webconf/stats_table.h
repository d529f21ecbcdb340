// Reading the media drivers' statistics tables (/proc/mi_modules/...) by their
// header words, whatever the layout around them: a value is the word of the first
// row after the header line that stands under the header word's columns.
#pragma once

#include <string>

// The value under word in table, or "" when no header line holds the word as a
// word of its own or the row after it has nothing under it.
std::string TableValue(const std::string &table, const std::string &word);

// The table's whole text; "" when it cannot be read.
std::string ReadTable(const std::string &boxPath);
