// webconf's own short trace files "../debug_log_0.txt" to "../debug_log_2.txt",
// beside the directory in which the web server runs the program: file 0 for every
// request, file 2 while the configuration segment is in use, file 1 during an
// upgrade install. Each run writes from the start of a file without truncating it.
#pragma once

enum TraceFile { TRACE_MAIN = 0, TRACE_INSTALL = 1, TRACE_CONFIG = 2 };

// Allows the trace files when the working directory's parent lies inside the box's
// /tmp, where the web tree is; elsewhere (a program started by hand far from any
// web tree) the run keeps no traces. Returns 0 when allowed, -1 otherwise.
int TraceUseWorkingDirectory(void);

// Opens (creating when missing) the file and writes "create file %s is ok!\n".
void TraceOpen(TraceFile file);
void TraceWrite(TraceFile file, const char *format, ...) __attribute__((format(printf, 2, 3)));
void TraceClose(TraceFile file);
