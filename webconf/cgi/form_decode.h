// Decoding of request bodies into form fields, apart from where the body comes
// from, so that the decoders can be checked and fuzzed on plain byte spans.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct FormField {
    std::string name;
    std::string value;        // the field's content: text, or the file's bytes
    bool isFile = false;      // a multipart part with a filename parameter
    std::string fileName;     // its client-side name, as sent
    std::string contentType;  // the part's Content-Type, "" when it had none
};

// application/x-www-form-urlencoded: "name=value" pairs joined by '&', '+' for a
// blank, %XX escapes. False for an escape that is not two hexadecimal digits.
bool DecodeUrlEncoded(const char *body, size_t length, std::vector<FormField> *fields);

// multipart/form-data (RFC 7578) with the boundary taken from the Content-Type
// header value. False when the boundary is missing or the body does not follow the
// delimiter, header and closing-delimiter structure.
bool DecodeMultipart(const std::string &contentType, const char *body, size_t length,
                     std::vector<FormField> *fields);
