// The web password's hash: SHA-512 crypt with a random 16-character salt and a
// fixed round count, the form the box's web server checks Basic credentials
// against. Slow on purpose (every guess costs the rounds), yet quick enough for a
// check on every request of the page.
#pragma once

#include <string>

constexpr int WEB_PASSWORD_ROUNDS = 5000;

// The hash of password with a fresh salt; "" when no salt could be drawn or the
// hash failed.
std::string HashWebPassword(const std::string &password);
