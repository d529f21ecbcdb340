// The web page's optional password, kept in /customer/web_password as one line:
// a salted SHA-512 crypt hash ("$6$rounds=N$salt$hash"), never the password. No
// file means no password: the web server then asks for none. webconf stores and
// removes it; restoring the defaults and a long press of the reset button remove
// it, so a box whose password is forgotten is recovered at the box. The box's web
// server reads it when it starts and whenever it changes.
#pragma once

#include <string>

extern const char WEB_PASSWORD_FILE[];

// Whether a password is set.
bool WebPasswordIsSet(void);

// Replaces the stored hash, atomically: a reader sees the old line or the new one.
// 0, or -1 (the old one stays).
int WebPasswordStore(const std::string &hash);

// Removes the password; 0 also when none was set, -1 when it stays.
int WebPasswordClear(void);
