/*
 * Turns a raised change flag into one of two mutually exclusive status bits and leaves the word's
 * other bits alone.
 */
#include "hdcp_change.h"

#include "control_message.h"
#include "daemon_name.h"

#include <cstdio>

int HandleHdcpChange(HdcpStatusSegment *segment, uint16_t *appStatus)
{
    if (segment == nullptr || segment->changed != 1)
        return 0;
    uint8_t status = segment->status;
    printf("%s:gethdmi change flag, status=%d\n", LINKAGENT_SOURCE_NAME, status);
    // Any status but 1 counts as off. With status 1, 0x0015 becomes 0x0016.
    if (status == 1) {
        *appStatus = (uint16_t)((*appStatus & ~APP_STATUS_HDCP_OFF) | APP_STATUS_HDCP_ON);
        printf("%s:set hdcp status =%X \n", LINKAGENT_SOURCE_NAME, *appStatus);
    } else {
        *appStatus = (uint16_t)((*appStatus & ~APP_STATUS_HDCP_ON) | APP_STATUS_HDCP_OFF);
        printf("%s:set status =%X \n", LINKAGENT_SOURCE_NAME, *appStatus);
    }
    // Lowered so that the next pass does not handle the same change again.
    segment->changed = 0;
    return 1;
}
