/*
 * Both checks walk the text once from the left and accept it only if the walk ends on the
 * terminating zero, so a missing part, a space or trailing characters refuse it. Null is refused
 * too.
 */
#include "net_values.h"

#include <cctype>

namespace {

bool IsDigit(char c)
{
    // The cast matters where char is signed: isdigit is undefined for negative values other than
    // EOF.
    return isdigit(static_cast<unsigned char>(c)) != 0;
}

bool IsHexDigit(char c)
{
    return isxdigit(static_cast<unsigned char>(c)) != 0;
}

// One number of a dotted address at *at; moves past it.
bool TakeOctet(const char **at)
{
    const char *p = *at;
    // A lone "0" passes, while "00" and "010" are refused.
    if (!IsDigit(p[0]) || (p[0] == '0' && IsDigit(p[1])))
        return false;
    int value = 0;
    int digits = 0;
    // Stopping at four digits keeps value from overflowing, and the fourth digit marks the number
    // as too long.
    for (; IsDigit(*p) && digits < 4; ++p, ++digits)
        value = value * 10 + (*p - '0');
    if (digits > 3 || value > 255)
        return false;
    *at = p;
    return true;
}

} // namespace

bool IsDottedIpv4(const char *text)
{
    if (text == nullptr)
        return false;
    const char *p = text;
    for (int octet = 0; octet < 4; ++octet) {
        if (octet > 0 && *p++ != '.')
            return false;
        if (!TakeOctet(&p))
            return false;
    }
    return *p == '\0';
}

bool IsMacAddress(const char *text)
{
    if (text == nullptr)
        return false;
    const char *p = text;
    for (int group = 0; group < 6; ++group, p += 2) {
        if (group > 0 && *p++ != ':')
            return false;
        // The second digit is read only if the first is one, so a text cut short is not read past
        // its end.
        if (!IsHexDigit(p[0]) || !IsHexDigit(p[1]))
            return false;
    }
    return *p == '\0';
}
