// The actions of the page, selected by "info_select_idx" and dispatched from one
// table: the nine of 0 to 8 declared here, then 10 (status_action.h), 11 (the web
// password, web_password_action.h) and 12 (the value check, page_values.h). Each returns the request's result: below 0 the program answers
// "Failed", 0 "OK", above 0 the action has printed its own answer. The actions
// that change the box are refused to pages of other sites (request_origin.h).
#pragma once

#include "query.h"

typedef int (*ActionFunc)(const stQuery_t *query);

int network_get_ip_all(const stQuery_t *query);
int network_set_ip_all(const stQuery_t *query);
int network_get_res(const stQuery_t *query);
int network_set_res(const stQuery_t *query);
int network_get_system_info(const stQuery_t *query);
int network_reset_dev(const stQuery_t *query);
int network_system_update_info(const stQuery_t *query);
int network_system_update_info_state(const stQuery_t *query);
int network_reboot_dev(const stQuery_t *query);

// Runs a fixed command of the box through its shell and waits for it; its output
// joins the answer after what has been printed so far.
int BoxShell(const char *command);

// Runs the action the query selects; -1 when its first parameter is not
// "info_select_idx" or names no action, or when the action would change the box
// for a page of another site (the reason then goes to the trace and the log).
int DispatchAction(const stQuery_t *query);
