// Compiled on its own for 32-bit pointers: the layout checks of the shared segments
// hold on the box's pointer width too.
#include "segments.h"

static_assert(sizeof(void *) == 4, "this check is built for 32-bit pointers");
