// The device configuration document as netinit reads and shows it.
#pragma once

#include <string>

// Why text cannot be the box's configuration (empty, too long for the config
// segment, not JSON, not a JSON object), as a few words that may be kept in why;
// null when it can.
const char *ConfigTextUnusable(const std::string &text, std::string *why);

// Prints the document of the file at path as parse_str does.
void parse_file(const char *path);

// Prints the document in cJSON's formatted form and a line feed, or
// "cJSON_Parse() failed.errno=%d.\n" with the offset in text where parsing failed.
void parse_str(const char *text);
