#!/usr/bin/env python3
"""Which tagged infrared codes of the soak reached the serial port, and where each
one that did not fell among the box's boots.

    ir_trace.py SENT TTYS0_LOG BOXSIM_LOG LINKAGENT_LOG

SENT: "EPOCH_SECONDS TAG" per code sent, TAG four hexadecimal digits; the code on
the wire was A1 B2 and the two bytes of TAG. TTYS0_LOG: boxsim's log of the
serial port ("EPOCH_SECONDS HH HH ..." per arrival; one arrival may hold several
codes, or a code may be cut over two). BOXSIM_LOG: its "boot N" and "reboot"
lines. LINKAGENT_LOG: the daemon's console, whose "--- boot N ---" parts tell
whether the relay started in that boot.
"""
import re
import sys


def arrivals(path):
    """{tag: arrival time} of every A1 B2 t1 t2 in the serial port's byte stream."""
    stream = []
    try:
        lines = open(path).read().split("\n")
    except FileNotFoundError:
        lines = []
    for line in lines:
        words = line.split()
        if len(words) < 2:
            continue
        stream += [(float(words[0]), int(w, 16)) for w in words[1:]]
    found = {}
    for i in range(len(stream) - 3):
        if stream[i][1] == 0xA1 and stream[i + 1][1] == 0xB2:
            found.setdefault("%02X%02X" % (stream[i + 2][1], stream[i + 3][1]), stream[i + 3][0])
    return found, len(stream)


def box_events(path):
    events = []
    for line in open(path):
        m = re.match(r"([0-9.]+) (boot \d+|reboot \(.*\))", line)
        if m:
            events.append((float(m.group(1)), m.group(2)))
    return events


def relay_by_boot(path):
    """{boot number: what the relay said at start} from linkagent's console."""
    said, boot = {}, 0
    for line in open(path, errors="replace"):
        m = re.match(r"--- boot (\d+) ---", line)
        if m:
            boot = int(m.group(1))
        elif "init usart or socket is failed" in line:
            said[boot] = "relay not started (port or socket failed)"
        elif "kvm infrared pthread is run" in line:
            said.setdefault(boot, "relay started")
    return said


def where(t, events):
    before = [e for e in events if e[0] <= t]
    after = [e for e in events if e[0] > t]
    text = "before the first boot" if not before else "%.1f s after %s" % (t - before[-1][0], before[-1][1])
    if after:
        text += ", %.1f s before %s" % (after[0][0] - t, after[0][1])
    return text, before[-1][1] if before else ""


def main():
    sent = [line.split() for line in open(sys.argv[1]) if line.strip()]
    found, nbytes = arrivals(sys.argv[2])
    events = box_events(sys.argv[3])
    relay = relay_by_boot(sys.argv[4])
    missing = [(float(t), tag) for t, tag in sent if tag not in found]
    late = sorted(found[tag] - float(t) for t, tag in sent if tag in found)
    print("- infrared codes sent: %d; reached the serial port: %d (%d bytes there)%s"
          % (len(sent), len(sent) - len(missing), nbytes,
             "; slowest arrival %.2f s after sending" % late[-1] if late else ""))
    for t, tag in missing:
        text, last = where(t, events)
        m = re.match(r"boot (\d+)", last)
        state = relay.get(int(m.group(1)), "relay's start not logged") if m else "box down"
        print("  - code %s, sent at %.3f, did not arrive: %s (%s)" % (tag, t, text, state))


if __name__ == "__main__":
    main()
