#include "cgic.h"
#include "form_decode.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unistd.h>
#include <vector>

const char *cgiQueryString = "";

struct cgiFile {
    const FormField *field;
    size_t offset;
};

namespace {

// The whole body is held in memory while the request runs; an upgrade package
// larger than this is refused as a whole.
const size_t kMaxBody = 64u << 20;

std::vector<FormField> g_fields;

// CONTENT_LENGTH as the decimal number CGI/1.1 defines; -1 for anything else.
long long BodyLength()
{
    const char *text = getenv("CONTENT_LENGTH");
    if (text == nullptr || text[0] == '\0')
        return 0;
    long long length = 0;
    for (const char *p = text; *p != '\0'; p++) {
        if (*p < '0' || *p > '9' || length > static_cast<long long>(kMaxBody))
            return -1;
        length = length * 10 + (*p - '0');
    }
    return length <= static_cast<long long>(kMaxBody) ? length : -1;
}

bool ReadBody(size_t length, std::string *body)
{
    body->resize(length);
    size_t got = 0;
    while (got < length) {
        ssize_t n = read(STDIN_FILENO, &(*body)[got], length - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        got += static_cast<size_t>(n);
    }
    return true;
}

// The media type of CONTENT_TYPE without its parameters, compared ignoring case.
bool IsMediaType(const char *contentType, const char *type)
{
    size_t n = strlen(type);
    return strncasecmp(contentType, type, n) == 0 &&
           (contentType[n] == '\0' || contentType[n] == ';' || contentType[n] == ' ');
}

// The first field of that name, when it is (or is not) a file.
const FormField *Field(const char *name, bool isFile)
{
    for (const FormField &field : g_fields)
        if (field.name == name)
            return field.isFile == isFile ? &field : nullptr;
    return nullptr;
}

const FormField *FileField(const char *name)
{
    return Field(name, true);
}

cgiFormResultType CopyText(const std::string &text, char *result, int max)
{
    if (max <= 0)
        return cgiFormTruncated;
    size_t room = static_cast<size_t>(max) - 1;
    size_t n = text.size() < room ? text.size() : room;
    memcpy(result, text.data(), n);
    result[n] = '\0';
    return n < text.size() ? cgiFormTruncated : cgiFormSuccess;
}

} // namespace

int cgiInit(void)
{
    const char *query = getenv("QUERY_STRING");
    cgiQueryString = query != nullptr ? query : "";
    g_fields.clear();

    long long length = BodyLength();
    if (length < 0)
        return -1;
    std::string body;
    if (!ReadBody(static_cast<size_t>(length), &body))
        return -1;
    const char *type = getenv("CONTENT_TYPE");
    if (type == nullptr || body.empty())
        return 0;
    if (IsMediaType(type, "application/x-www-form-urlencoded"))
        return DecodeUrlEncoded(body.data(), body.size(), &g_fields) ? 0 : -1;
    if (IsMediaType(type, "multipart/form-data"))
        return DecodeMultipart(type, body.data(), body.size(), &g_fields) ? 0 : -1;
    return 0;  // any other body is not a form; the program never reads it
}

cgiFormResultType cgiHeaderContentType(const char *mimeType)
{
    printf("Content-type: %s\r\n\r\n", mimeType);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormString(const char *name, char *result, int max)
{
    const FormField *field = Field(name, false);
    if (field == nullptr) {
        CopyText(std::string(), result, max);
        return cgiFormNotFound;
    }
    return CopyText(field->value, result, max);
}

cgiFormResultType cgiFormFileName(const char *name, char *result, int max)
{
    const FormField *field = FileField(name);
    if (field == nullptr) {
        CopyText(std::string(), result, max);
        return cgiFormNotFound;
    }
    return CopyText(field->fileName, result, max);
}

cgiFormResultType cgiFormFileSize(const char *name, int *sizeP)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    if (sizeP != nullptr)
        *sizeP = static_cast<int>(field->value.size());
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileContentType(const char *name, char *result, int max)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    if (field->contentType.empty()) {
        CopyText(std::string(), result, max);
        return cgiFormNoContentType;
    }
    return CopyText(field->contentType, result, max);
}

cgiFormResultType cgiFormFileOpen(const char *name, cgiFilePtr *cfpp)
{
    const FormField *field = FileField(name);
    if (field == nullptr)
        return cgiFormNotFound;
    *cfpp = new (std::nothrow) cgiFile{field, 0};
    return *cfpp != nullptr ? cgiFormSuccess : cgiFormMemory;
}

cgiFormResultType cgiFormFileRead(cgiFilePtr cfp, char *buffer, int bufferSize, int *gotP)
{
    *gotP = 0;
    if (cfp == nullptr || bufferSize < 0)
        return cgiFormIO;
    const std::string &data = cfp->field->value;
    size_t left = data.size() - cfp->offset;
    if (left == 0)
        return cgiFormEOF;
    size_t n = left < static_cast<size_t>(bufferSize) ? left : static_cast<size_t>(bufferSize);
    memcpy(buffer, data.data() + cfp->offset, n);
    cfp->offset += n;
    *gotP = static_cast<int>(n);
    return cgiFormSuccess;
}

cgiFormResultType cgiFormFileClose(cgiFilePtr cfp)
{
    delete cfp;
    return cgiFormSuccess;
}
