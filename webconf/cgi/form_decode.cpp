/*
 * Turns a request body into form fields, for URL-encoded bodies in one pass and for multipart
 * bodies through a state machine that accepts pieces of any size. Feed appends to pending_ and
 * repeats Step until it asks for more bytes; each Step settles what the state allows and removes
 * the settled bytes from the front. A part travels from its headers to the sink's Begin, then
 * Content as bytes become certain, then End. Start must come first, and only Finish tells whether
 * the closing delimiter was reached.
 */
#include "form_decode.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

using std::string_view;

// A part's header block longer than this is no form a browser sends.
const size_t kMaxPartHeaders = 16384;

// The digit's value, 0 to 15, or -1 for any other character, which Unescape takes as a broken
// escape.
int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
    c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One name or value of a URL-encoded pair; false for a broken escape.
bool Unescape(string_view text, std::string *out)
{
    out->clear();
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '+') {
            *out += ' ';
        } else if (text[i] == '%') {
            // Both digits must lie inside the text, so "%4" at its end fails. For "%2F", hi is 2
            // and lo 15, giving byte 47, a slash.
            int hi = i + 2 < text.size() ? HexValue(text[i + 1]) : -1;
            int lo = hi >= 0 ? HexValue(text[i + 2]) : -1;
            if (lo < 0)
                return false;
            *out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            *out += text[i];
        }
    }
    return true;
}

string_view Trim(string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// Compares ignoring case. Lengths are compared first, as a view is not zero-terminated and a mere
// prefix must not match.
bool SameWord(string_view a, const char *b)
{
    return a.size() == strlen(b) && strncasecmp(a.data(), b, a.size()) == 0;
}

// The parameter key of a header value such as
//   form-data; name="file"; filename="C:\fw\up.tar.gz"
// A quoted value runs to the next quote: browsers send a file name's backslashes as
// they are and percent-encode quotes, so a backslash is never an escape here.
bool HeaderParameter(string_view value, const char *key, std::string *out)
{
    size_t at = value.find(';');
    while (at != string_view::npos) {
        string_view rest = value.substr(at + 1);
        size_t eq = rest.find('=');
        if (eq == string_view::npos)
            return false;
        string_view name = Trim(rest.substr(0, eq));
        string_view text = rest.substr(eq + 1);
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
            text.remove_prefix(1);
        size_t next;
        if (!text.empty() && text.front() == '"') {
            size_t close = text.find('"', 1);
            if (close == string_view::npos)
                return false;
            // Searching from the closing quote keeps a semicolon inside the quotes, as in
            // name="a;b", from ending the parameter.
            next = text.find(';', close);
            // The next offset counts from the start of text, so value is moved there before text
            // is cut down to the parameter's value.
            value = text;
            text = text.substr(1, close - 1);
        } else {
            next = text.find(';');
            value = text;
            text = Trim(text.substr(0, next));
        }
        // The first parameter of that name wins; without a match, out is left untouched.
        if (SameWord(name, key)) {
            out->assign(text.data(), text.size());
            return true;
        }
        at = next;
    }
    return false;
}

// The headers of one part, up to (not including) the empty line.
bool ParsePartHeaders(string_view headers, FormField *field)
{
    bool named = false;
    while (!headers.empty()) {
        size_t end = headers.find("\r\n");
        string_view line = headers.substr(0, end);
        // The last line has no line break of its own, because the caller cuts the block before the
        // empty line; it then takes all that remains.
        headers.remove_prefix(end == string_view::npos ? headers.size() : end + 2);
        size_t colon = line.find(':');
        if (colon == string_view::npos)
            return false;
        string_view name = Trim(line.substr(0, colon));
        string_view value = Trim(line.substr(colon + 1));
        if (SameWord(name, "Content-Disposition")) {
            string_view type = Trim(value.substr(0, value.find(';')));
            if (!SameWord(type, "form-data") || !HeaderParameter(value, "name", &field->name))
                return false;
            // The parameter's presence decides, not its content: filename="" still makes the part
            // a file.
            field->isFile = HeaderParameter(value, "filename", &field->fileName);
            named = true;
        } else if (SameWord(name, "Content-Type")) {
            field->contentType.assign(value.data(), value.size());
        }
    }
    return named;
}

} // namespace

bool DecodeUrlEncoded(const char *body, size_t length, std::vector<FormField> *fields)
{
    string_view rest(body, length);
    while (!rest.empty()) {
        size_t amp = rest.find('&');
        string_view pair = rest.substr(0, amp);
        rest.remove_prefix(amp == string_view::npos ? rest.size() : amp + 1);
        // Empty pairs are skipped, so "a=1&&b" gives two fields, the second with an empty value.
        // Only the first '=' splits a pair: "k=a=b" has the value "a=b".
        if (pair.empty())
            continue;
        size_t eq = pair.find('=');
        FormField field;
        if (!Unescape(pair.substr(0, eq), &field.name))
            return false;
        if (eq != string_view::npos && !Unescape(pair.substr(eq + 1), &field.value))
            return false;
        fields->push_back(std::move(field));
    }
    return true;
}

bool MultipartDecoder::Start(const std::string &contentType, Sink *sink)
{
    std::string boundary;
    // Set before the checks, so that Feed refuses data after a rejected Start.
    state_ = FAILED;
    if (!HeaderParameter(contentType, "boundary", &boundary) || boundary.empty() || boundary.size() > 70)
        return false;
    sink_ = sink;
    // The line break before a boundary belongs to the delimiter, not to the content ahead of it.
    delimiter_ = "\r\n--" + boundary;
    pending_.clear();
    state_ = OPENING;
    return true;
}

bool MultipartDecoder::Fail()
{
    state_ = FAILED;
    pending_.clear();
    return false;
}

// Decides on what is pending as far as it can; false when it needs more bytes (or
// has failed).
bool MultipartDecoder::Step()
{
    string_view rest(pending_);
    switch (state_) {
    case OPENING: {
        // The first delimiter may open the body directly or follow a preamble.
        const string_view opening = string_view(delimiter_).substr(2);
        // What has arrived could still grow into the delimiter, so the choice waits for more
        // bytes.
        if (rest.size() < opening.size() && opening.substr(0, rest.size()) == rest)
            return false;
        if (rest.substr(0, opening.size()) == opening) {
            pending_.erase(0, opening.size());
            state_ = AFTER_DELIMITER;
        } else {
            state_ = PREAMBLE;
        }
        return true;
    }
    case PREAMBLE: {
        size_t at = rest.find(delimiter_);
        if (at == string_view::npos) {
            // Only the last delimiter's worth of the preamble can still matter.
            if (rest.size() >= delimiter_.size())
                pending_.erase(0, rest.size() - (delimiter_.size() - 1));
            return false;
        }
        pending_.erase(0, at + delimiter_.size());
        state_ = AFTER_DELIMITER;
        return true;
    }
    case AFTER_DELIMITER: {
        if (rest.size() < 2)
            return false;
        if (rest.substr(0, 2) == "--") {
            state_ = DONE;  // the closing delimiter; an epilogue is ignored
            pending_.clear();
            return false;
        }
        size_t pad = 0;
        while (pad < rest.size() && (rest[pad] == ' ' || rest[pad] == '\t'))
            pad++;
        // The line end may be split between two pieces; nothing is removed until both of its bytes
        // are here.
        if (rest.size() - pad < 2)
            return false;
        if (rest.substr(pad, 2) != "\r\n")
            return Fail();
        pending_.erase(0, pad + 2);
        state_ = HEADERS;
        return true;
    }
    case HEADERS: {
        // Every part names its field, so it has at least one header line.
        if (rest.substr(0, 2) == "\r\n")
            return Fail();
        size_t end = rest.find("\r\n\r\n");
        if (end == string_view::npos)
            return rest.size() > kMaxPartHeaders ? Fail() : false;
        // A fresh field for each part, since End may have moved the previous one away and size
        // must restart at 0.
        field_ = FormField();
        if (!ParsePartHeaders(rest.substr(0, end), &field_) || !sink_->Begin(&field_))
            return Fail();
        pending_.erase(0, end + 4);
        state_ = CONTENT;
        return true;
    }
    case CONTENT: {
        size_t end = rest.find(delimiter_);
        // Without a delimiter in sight, the last delimiter length minus one bytes may be the start
        // of one and are held back. With a 6-byte delimiter and 10 bytes pending, 5 are handed on
        // and 5 stay. An empty part gets no Content call.
        size_t sure = end != string_view::npos ? end
                      : rest.size() >= delimiter_.size() ? rest.size() - (delimiter_.size() - 1)
                                                         : 0;
        if (sure > 0 && !sink_->Content(&field_, pending_.data(), sure))
            return Fail();
        field_.size += sure;
        if (end == string_view::npos) {
            pending_.erase(0, sure);
            return false;
        }
        if (!sink_->End(&field_))
            return Fail();
        pending_.erase(0, end + delimiter_.size());
        state_ = AFTER_DELIMITER;
        return true;
    }
    case DONE:
        pending_.clear();
        return false;
    case FAILED:
        return false;
    }
    return false;
}

bool MultipartDecoder::Feed(const char *data, size_t size)
{
    if (state_ == FAILED)
        return false;
    if (state_ != DONE)
        pending_.append(data, size);
    // A false Step means either more bytes are needed or decoding failed; the state tells which.
    while (Step()) {
    }
    return state_ != FAILED;
}

bool MultipartDecoder::Finish()
{
    return state_ == DONE;
}

namespace {

// Gathers each part's content in its field.
class GatherSink : public MultipartDecoder::Sink {
public:
    explicit GatherSink(std::vector<FormField> *fields) : fields_(fields) {}
    bool Begin(FormField *) override { return true; }
    bool Content(FormField *field, const char *data, size_t size) override
    {
        field->value.append(data, size);
        return true;
    }
    bool End(FormField *field) override
    {
        // Moving is allowed here because the decoder does not read the field again before
        // replacing it.
        fields_->push_back(std::move(*field));
        return true;
    }

private:
    std::vector<FormField> *fields_;
};

} // namespace

bool DecodeMultipart(const std::string &contentType, const char *body, size_t length,
                     std::vector<FormField> *fields, size_t piece)
{
    GatherSink sink(fields);
    MultipartDecoder decoder;
    if (!decoder.Start(contentType, &sink))
        return false;
    // The step must not be 0, or the loop would not advance. With length 10 and piece 4, the
    // pieces are 4, 4 and 2 bytes.
    if (piece == 0)
        piece = length > 0 ? length : 1;
    for (size_t at = 0; at < length; at += piece)
        if (!decoder.Feed(body + at, length - at < piece ? length - at : piece))
            return false;
    return decoder.Finish();
}
