// One HTTP request of the box's web page, after the request has been decoded.
#pragma once

// Answers the request on standard output; returns the exit status, 0.
int cgiMain(void);

// The response header of every answer: the body's type, and that no page of
// another site may show the answer in a frame (where a click could be steered).
void PrintResponseHeader(void);

// Refuses the request for why before it is served: the header, the words on a line
// and the final "Failed".
void AnswerRefused(const char *why);
