// The page's optional password, set or removed from the page. The web server asks
// for it with HTTP Basic while it is set, so only a user who knows the current one
// reaches this action.
#pragma once

#include "query.h"

// Action 11: the form field "web_password" of the request body (never the query
// string, which travels into logs) becomes the password, hashed; an empty one
// removes it. 0; -1 after printing why it was refused.
int network_set_web_password(const stQuery_t *query);
