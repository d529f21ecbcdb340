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
    int fd = -1;              // where cgiInit keeps a file's bytes instead of value
    size_t size = 0;          // the content's length
};

// multipart/form-data decoded piece by piece as the body arrives, in memory of a
// fixed size whatever the body's: each part's content is handed on as it is found,
// never gathered. Feed the body in pieces of any size, then Finish.
class MultipartDecoder {
public:
    // Where the parts go. Each call returns false to stop the decoding.
    class Sink {
    public:
        virtual ~Sink() = default;
        // A part's headers have been read; field holds its name, file name and type.
        virtual bool Begin(FormField *field) = 0;
        virtual bool Content(FormField *field, const char *data, size_t size) = 0;
        virtual bool End(FormField *field) = 0;
    };

    // The boundary is taken from the Content-Type header value; false without one.
    bool Start(const std::string &contentType, Sink *sink);
    // False once the body is known to be malformed, or the sink has stopped.
    bool Feed(const char *data, size_t size);
    // True when the body ended with its closing delimiter.
    bool Finish();

private:
    enum State { OPENING, PREAMBLE, AFTER_DELIMITER, HEADERS, CONTENT, DONE, FAILED };
    bool Step();
    bool Fail();

    Sink *sink_ = nullptr;
    std::string delimiter_;  // "\r\n--" and the boundary
    std::string pending_;    // bytes seen but not yet decided on
    FormField field_;
    State state_ = FAILED;
};

// application/x-www-form-urlencoded: "name=value" pairs joined by '&', '+' for a
// blank, %XX escapes. False for an escape that is not two hexadecimal digits.
bool DecodeUrlEncoded(const char *body, size_t length, std::vector<FormField> *fields);

// multipart/form-data (RFC 7578) with the boundary taken from the Content-Type
// header value, each field's content gathered in its value. False when the
// boundary is missing or the body does not follow the delimiter, header and
// closing-delimiter structure. The body goes to MultipartDecoder in pieces of
// piece bytes (0: all at once); the result is the same for any piece size.
bool DecodeMultipart(const std::string &contentType, const char *body, size_t length,
                     std::vector<FormField> *fields, size_t piece = 0);
