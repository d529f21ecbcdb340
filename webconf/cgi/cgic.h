// The CGI/1.1 request as the web server hands it over: the query string from the
// environment and the form of the request body, decoded once by cgiInit before the
// program's own cgiMain runs. Bodies are application/x-www-form-urlencoded or
// multipart/form-data; the program reads uploaded files by their field name.
#pragma once

enum cgiFormResultType {
    cgiFormSuccess = 0,
    cgiFormTruncated,    // the text did not fit the caller's buffer: cut, terminated
    cgiFormNotFound,     // no such field, or the field carries no file
    cgiFormNoContentType,
    cgiFormEOF,          // the file has been read to its end
    cgiFormIO,
    cgiFormMemory,
};

// An uploaded file opened for reading.
struct cgiFile;
typedef cgiFile *cgiFilePtr;

// The query string of the request URL; "" when the server set none.
extern const char *cgiQueryString;

// Decodes the request from the environment and standard input. Returns 0, or -1 when
// the body is malformed or cannot be read; the program must then end without any
// output.
int cgiInit(void);

// Prints the response header naming the body's media type.
cgiFormResultType cgiHeaderContentType(const char *mimeType);

// The text of the form field name (not a file), cut to max - 1 bytes.
cgiFormResultType cgiFormString(const char *name, char *result, int max);

// The client-side file name of the file field name, cut to max - 1 bytes.
cgiFormResultType cgiFormFileName(const char *name, char *result, int max);
cgiFormResultType cgiFormFileSize(const char *name, int *sizeP);
cgiFormResultType cgiFormFileContentType(const char *name, char *result, int max);
cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp);
// Reads up to bufferSize bytes; cgiFormEOF (with *gotP 0) once nothing is left.
cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP);
cgiFormResultType cgiFormFileClose(cgiFilePtr cfp);
