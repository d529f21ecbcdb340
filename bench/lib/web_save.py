#!/usr/bin/env python3
"""A configuration save through the box's web page, as the page makes it.

    web_save.py ADDRESS resolution|network

The page reads the stored value (action 2, or 0 for the network settings), asks
the box whether it would refuse it (action 12, a URL-encoded POST), then stores
it (action 3, or 1 with the seven network parameters in their order, joined by
';' in the query string and taken as they stand). The soak saves the values the
box holds, so it keeps its address and its picture.

Prints one word and a reason: "saved", "nothing" (the box had nothing to save),
"refused ...", "failed ..." or "unreachable ..."; exit 0 only for "saved".
"""
import json
import sys
import urllib.error
import urllib.parse
import urllib.request

NETWORK_FIELDS = ["ipv4_addr", "ipv4_mask", "ipv4_gateway", "ipv4_mac", "TX_ip", "stream_chn",
                  "network_mod"]


def ask(cgi, action, params=(), body=None):
    query = ";".join(["info_select_idx=%d" % action] + ["%s=%s" % p for p in params])
    data = urllib.parse.urlencode(body).encode() if body is not None else None
    with urllib.request.urlopen(cgi + "?" + query, data=data, timeout=8) as answer:
        return answer.read().decode("utf-8", "replace")


def final_word(text):
    return "OK" if text.endswith("OK") else "Failed" if text.endswith("Failed") else ""


def fields_of(cgi, what):
    if what == "resolution":
        text = ask(cgi, 2).strip()
        if final_word(text) == "Failed" or not text:
            raise ValueError("no resolution code to read")
        return 3, [("Resolution", text)]
    info = json.loads(ask(cgi, 0))
    net = info.get("netinfo") or {}
    values = [net.get("ip"), net.get("netmask"), net.get("gateway"), net.get("mac"),
              net.get("tx_ip"), net.get("stream_id"), info.get("network_mod")]
    if any(v is None for v in values):
        raise ValueError("network settings incomplete: %s" % json.dumps(info))
    return 1, list(zip(NETWORK_FIELDS, (str(v) for v in values)))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("resolution", "network"):
        sys.exit("usage: web_save.py ADDRESS resolution|network")
    cgi = "http://%s/cgi-bin/webconf.cgi" % sys.argv[1]
    try:
        action, fields = fields_of(cgi, sys.argv[2])
        refused = json.loads(ask(cgi, 12, body=fields)).get("refused")
        if refused:
            print("refused %s" % json.dumps(refused))
            return 1
        word = final_word(ask(cgi, action, fields))
    except urllib.error.HTTPError as error:
        print("failed HTTP %d" % error.code)
        return 1
    except (urllib.error.URLError, OSError) as error:
        print("unreachable %s" % getattr(error, "reason", error))
        return 1
    except ValueError as error:
        print("failed %s" % error)
        return 1
    if word == "OK":
        print("saved")
        return 0
    print("nothing" if word == "" else "failed the box answered Failed")
    return 1


if __name__ == "__main__":
    sys.exit(main())
