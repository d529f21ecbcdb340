#include "health_monitor.h"

int ScanProcesses(uint16_t *status)
{
    return *status;
}

int CheckApps(uint8_t *)
{
    return -1;
}

int StartCheckThread(void)
{
    return -1;
}

timeval CheckThreadMark(void)
{
    return timeval{0, 0};
}

void ButtonAction(int, ResetButton *)
{
}
