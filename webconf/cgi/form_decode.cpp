#include "form_decode.h"

#include <cctype>
#include <cstring>
#include <string_view>

namespace {

using std::string_view;

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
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
            next = text.find(';', close);
            value = text;
            text = text.substr(1, close - 1);
        } else {
            next = text.find(';');
            value = text;
            text = Trim(text.substr(0, next));
        }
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

bool DecodeMultipart(const std::string &contentType, const char *body, size_t length,
                     std::vector<FormField> *fields)
{
    std::string boundary;
    if (!HeaderParameter(contentType, "boundary", &boundary) || boundary.empty() ||
        boundary.size() > 70)
        return false;
    const std::string delimiter = "\r\n--" + boundary;
    string_view rest(body, length);

    // The first delimiter may open the body directly or follow a preamble.
    size_t first = rest.substr(0, delimiter.size() - 2) == string_view(delimiter).substr(2)
                       ? 0
                       : rest.find(delimiter);
    if (first == string_view::npos)
        return false;
    rest.remove_prefix(first == 0 ? delimiter.size() - 2 : first + delimiter.size());

    for (;;) {
        if (rest.substr(0, 2) == "--")
            return true;  // the closing delimiter; an epilogue is ignored
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.substr(0, 2) != "\r\n")
            return false;
        rest.remove_prefix(2);

        // Every part names its field, so it has at least one header line.
        FormField field;
        size_t headersEnd = rest.find("\r\n\r\n");
        if (rest.substr(0, 2) == "\r\n" || headersEnd == string_view::npos ||
            !ParsePartHeaders(rest.substr(0, headersEnd), &field))
            return false;
        rest.remove_prefix(headersEnd + 4);

        size_t end = rest.find(delimiter);
        if (end == string_view::npos)
            return false;
        field.value.assign(rest.data(), end);
        fields->push_back(std::move(field));
        rest.remove_prefix(end + delimiter.size());
    }
}
