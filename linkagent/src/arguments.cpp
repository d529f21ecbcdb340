/*
 * Checks and converts the command line. LinkArgsComplete must have accepted it before ReadLinkArgs
 * runs, since the latter indexes argv without looking at the count.
 */
#include "arguments.h"

#include "debug_log.h"

#include <cstdlib>

bool LinkArgsComplete(int argc, char *const argv[])
{
    if (argc >= LINK_ARG_WORDS)
        return true;
    LogWrite(2, "arg: %s [0/1 heart flag] [0/1 check mod] [0/1 infread] [0/1 infread deb] "
                "[s-boot num]\n",
             argc > 0 ? argv[0] : "linkagent");
    return false;
}

LinkArgs ReadLinkArgs(char *const argv[])
{
    LinkArgs args;
    // The casts keep the low 8 bits: 256 becomes 0 and -1 becomes 255. Text that does not start
    // with a number reads as 0.
    args.heartFlag = (uint8_t)atoi(argv[1]);
    args.checkMode = (uint8_t)atoi(argv[2]);
    args.infraredFlag = (uint8_t)atoi(argv[3]);
    args.infraredDebug = (uint8_t)atoi(argv[4]);
    args.probeLimit = (uint8_t)atoi(argv[5]);
    LogWrite(2, "get arg broadcast flsg= %d!!!\n", args.heartFlag);
    LogWrite(2, "get arg check vif mod is %d!!!\n", args.checkMode);
    LogWrite(2, "get arg infraed is %d, debug = %d!!!\n", args.infraredFlag, args.infraredDebug);
    LogWrite(2, "get arg server boot num is %d\n", args.probeLimit);
    if (args.probeLimit == 0)
        args.probeLimit = 1;
    return args;
}
