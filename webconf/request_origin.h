// Whether a request was sent by a page of another site. A browser names the page a
// request comes from: Origin on a POST and on a script's request, Referer on most
// others (the address of the page, or of its site). When that names another host
// than the one the request was sent to (the Host header), some other site's page
// is driving the installer's browser, and nothing of the box may change for it.
// The box's peers and scripts send neither header and are not affected.
#pragma once

#include <string>

// True when the request's Origin (or, without one, its Referer) names another site
// than http://HOST, HOST being the request's Host header; why then says how, for
// the box's log. False when it names this box or the request carries neither.
bool RequestFromOtherSite(std::string *why);
