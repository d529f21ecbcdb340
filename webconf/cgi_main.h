// One HTTP request of the box's web page, after the request has been decoded.
#pragma once

// Answers the request on standard output; returns the exit status, 0.
int cgiMain(void);
