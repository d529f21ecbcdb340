// The LAN client list /customer/client_ip_list.ini: the kernel's neighbour table as
// the box's arp tool prints it ("? (192.168.1.7) at 00:11:22:33:44:55 [ether] on
// eth0"), rewritten by mediacast and linkagent and read by linkagent's reachability
// probes. Writers overwrite it whole without a lock; a reader that meets a partly
// written file just sees fewer lines.
#pragma once

constexpr int CLIENT_LIST_MAX = 150;   // entries a reader takes at most
constexpr int CLIENT_IP_SIZE = 16;     // a dotted IPv4 text and its terminator

// Rewrites the list from the neighbour table, as "arp -n > /customer/
// client_ip_list.ini" would. Returns 0, or -1 when the list could not be written or
// the table not read (the list is then left empty).
int WriteClientList(void);

// Fills table from the list: each line with a '(' takes the next entry, the dotted
// IPv4 address up to the following ')'. The entry stays empty when the line has no
// ')' or the text is no such address; every entry past the result is empty too.
// Returns the number of entries taken, or -1 when the list cannot be opened.
int ReadClientList(char table[CLIENT_LIST_MAX][CLIENT_IP_SIZE]);
