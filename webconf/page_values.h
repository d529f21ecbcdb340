// The rules for the values the page sends, stated once for every side: actions 1,
// 3 and 7 refuse a value that breaks its rule (the answer is "Failed" and nothing
// is stored), and action 12 tells the page beforehand which values the box would
// refuse and why, so the page shows the box's own reasons beside its fields and
// sends nothing the box would refuse. The network settings follow the rules
// netinit applies at boot (net_values.h), the address, netmask and gateway judged
// together when they come together; the other values must be what the
// actions read them as (a number for atoi, a plain name of /tmp), carried as they
// stand in the query string, whose ';' and '=' end a value and which is never
// percent-decoded.
#pragma once

#include "net_values.h"
#include "query.h"

#include <string>

// Null when value passes the rule of the page's parameter name, or when no rule
// covers name; else why not, as words that follow the value ("is not an IPv4
// address"). A null value "is missing". network: the network settings given with it
// (in the order of kNetMembers, null for those not given), which a network member
// is judged beside; null when none are.
const char *PageValueProblem(const char *name, const char *value,
                             const char *const network[NET_MEMBER_COUNT] = nullptr);

// The rule of parameter name in words ("four numbers of 0 to 255 ..."); null when
// no rule covers name.
const char *PageValueRule(const char *name);

// The refusal as the page shows it: "'<value>' <problem>; the box takes <rule>",
// the value quoted only when it is printable text.
std::string PageValueRefusal(const char *name, const char *value, const char *problem);

// For an action's parameters (names[i] with values[i]): 0 when every value passes;
// else -1, after writing the first refusal to trace file 0 as "<member> '<value>'
// <problem>", member being the stored item's name ("ip" for "ipv4_addr").
int CheckPageValues(const char *const *names, const char (*values)[PARA_FIELD_SIZE], int count);

// Action 12: the values of the request body's fields that carry the page's
// parameter names, checked (the network settings beside each other); {"refused":{name: refusal, ...}} with one member per
// refused value ({} when all pass). Always 1: the action stores nothing.
int network_check_values(const stQuery_t *query);
