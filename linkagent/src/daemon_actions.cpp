/*
 * Connects the main loop's duties to the functions and objects that carry them out. The object
 * only borrows the pointers given to its constructor, so what they point to must outlive it.
 */
#include "daemon_actions.h"

#include "client_list.h"
#include "daemon_watchdog.h"
#include "app_restart.h"
#include "button_action.h"
#include "check_thread.h"
#include "process_scan.h"
#include "net_if.h"

int DaemonActions::ScanProcesses(uint16_t *status)
{
    // The leading :: picks the free function; without it the method would call itself.
    return ::ScanProcesses(status);
}

int DaemonActions::CheckApps(uint8_t *bootNoticeSent)
{
    return ::CheckApps(bootNoticeSent);
}

int DaemonActions::Eth0LinkState()
{
    return NetGetLinkState("eth0");
}

int DaemonActions::ProbeNextClient()
{
    // Starts empty, so the probe gets a terminated string even if the lookup writes nothing.
    char own[16] = "";
    NetGetIfAddr("eth0", own);
    return probe_->ProbeNextClient(own);
}

int DaemonActions::SendControlMessage(int type, uint16_t status)
{
    return control_->SendControlMessage(type, status);
}

void DaemonActions::RefreshClientList()
{
    // What "arp -n > /customer/client_ip_list.ini" leaves, without a shell.
    WriteClientList();
}

CheckThreadProgress DaemonActions::CheckThreadNow()
{
    return ::CheckThreadNow();
}

void DaemonActions::FeedWatchdog()
{
    DaemonWatchdogFeed(watchdog_);
}

int DaemonActions::ReadButton()
{
    int code = 0;
    // Closed device, failed read and negative code all become 0, on which the loop takes no
    // action.
    if (!button_->IsOpen() || button_->Get(&code) != 0 || code < 0)
        return 0;
    return code;
}

void DaemonActions::ButtonAction(int code)
{
    ::ButtonAction(code, button_);
}
