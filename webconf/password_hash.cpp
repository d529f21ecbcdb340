/*
 * Makes the salted hash of a web password in crypt's text form. HashWebPassword draws random
 * bytes, maps them to salt characters behind the method and round count, and has Crypt do the
 * hashing; a failure in either step gives an empty string.
 */
#include "password_hash.h"

#include <crypt.h>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

const char kSaltAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const int kSaltLength = 16;

bool RandomBytes(unsigned char *bytes, size_t count)
{
    int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A short read counts as failure, so no salt holds unset bytes.
    bool ok = read(fd, bytes, count) == static_cast<ssize_t>(count);
    close(fd);
    return ok;
}

std::string Crypt(const std::string &password, const std::string &setting)
{
    // crypt_data is large; keep it off the stack.
    auto data = std::make_unique<crypt_data>();
    const char *hash = crypt_r(password.c_str(), setting.c_str(), data.get());
    // Failures come back as null or as a text that starts with '*'.
    return hash != nullptr && hash[0] == '$' ? hash : std::string();
}

} // namespace

std::string HashWebPassword(const std::string &password)
{
    unsigned char bytes[kSaltLength];
    if (!RandomBytes(bytes, sizeof(bytes)))
        return std::string();
    char setting[64];
    int n = snprintf(setting, sizeof(setting), "$6$rounds=%d$", WEB_PASSWORD_ROUNDS);
    std::string salt(setting, static_cast<size_t>(n));
    // 256 is a multiple of 64, so every character is equally likely; byte 200 gives index 8, '6'.
    for (unsigned char byte : bytes)
        salt += kSaltAlphabet[byte % 64];
    return Crypt(password, salt + "$");
}
