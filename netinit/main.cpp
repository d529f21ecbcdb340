// netinit: run once at boot, before the web pages are used. Takes no arguments.
#include "board.h"
#include "config_loader.h"

int main(void)
{
    if (BoardEnter("netinit") != 0)
        return 1;
    return netinit_run();
}
