// Recognises the box's own paths inside a text.
#pragma once

#include <cstddef>

// The length of the box path that starts at text, or 0 when none starts there.
size_t BoxPathLength(const char *text);
