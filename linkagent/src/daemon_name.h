// How linkagent names itself in its banner and loop messages.
#pragma once

#define LINKAGENT_VERSION "LINKAGENT_08"
#define LINKAGENT_VERSION_PATTERN "LINKAGENT_%02X"
#define LINKAGENT_SOURCE_NAME "linkagent_main_20220325"
