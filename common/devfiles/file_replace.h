// Replacing a file of the box's flash whole. At every moment, a full disk, a kill or
// a power cut included, the path holds either the old content or the whole new one,
// never an empty or partial file: the new content goes to a temporary file in the
// same folder, is flushed to the device and renamed over the path, and the folder
// is flushed too so that the rename itself survives a power cut.
#pragma once

#include <cstddef>
#include <string>

// path: a path of this board (BoardPath of a box path). The new file keeps the
// permission bits of the one it replaces (0666 less the umask for a new one).
// Returns 0, or -1 with errno set, the old file untouched and no temporary left.
int ReplaceFile(const std::string &path, const char *data, size_t size);

// Removes the temporary files that replacements of path left when they were killed
// before their rename (path and six letters or digits after a '.'), so that they do
// not pile up on the flash. Only for a moment when nothing replaces path, such as
// boot. Returns how many were removed.
int RemoveReplaceLeftovers(const std::string &path);
