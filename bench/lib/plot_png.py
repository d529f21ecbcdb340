#!/usr/bin/env python3
"""Draws a CSV of samples over time as a PNG of line plots, with nothing but the
standard library: one panel per measure, one coloured line per program, a time
axis with ticks, and the events of the run marked across every panel.

    plot_png.py SAMPLES.csv OUT.png [EVENTS.csv]

SAMPLES.csv: lines "SECONDS,PROGRAM,MEASURE,VALUE" (e.g. 12,mediacast,rss_mib,150).
EVENTS.csv: lines "SECONDS,KIND" (plug, resize, unplug, reboot, restart), each
drawn as a dotted line in its kind's colour with a mark above the panel.
Below each panel the measure's name and each program's colour with its last value
are written in a 5x7 pixel font; at the bottom, the events' colours and counts.
"""
import struct
import sys
import zlib

EVENT_COLOURS = {"plug": (0, 160, 0), "resize": (0, 90, 255), "unplug": (255, 140, 0),
                 "reboot": (200, 0, 0), "restart": (160, 0, 200)}
COLOURS = [(220, 50, 47), (38, 139, 210), (133, 153, 0), (211, 54, 130), (181, 137, 0), (42, 161, 152)]
FONT = {  # 5x7, rows top to bottom, bit 4 leftmost
    "0": [14, 17, 19, 21, 25, 17, 14], "1": [4, 12, 4, 4, 4, 4, 14], "2": [14, 17, 1, 2, 4, 8, 31],
    "3": [31, 2, 4, 2, 1, 17, 14], "4": [2, 6, 10, 18, 31, 2, 2], "5": [31, 16, 30, 1, 1, 17, 14],
    "6": [6, 8, 16, 30, 17, 17, 14], "7": [31, 1, 2, 4, 8, 8, 8], "8": [14, 17, 17, 14, 17, 17, 14],
    "9": [14, 17, 17, 15, 1, 2, 12], "(": [2, 4, 8, 8, 8, 4, 2], ")": [8, 4, 2, 2, 2, 4, 8], ".": [0, 0, 0, 0, 0, 12, 12], " ": [0] * 7, "_": [0, 0, 0, 0, 0, 0, 31],
    ":": [0, 12, 12, 0, 12, 12, 0], "-": [0, 0, 0, 31, 0, 0, 0], "=": [0, 0, 31, 0, 31, 0, 0],
}
LETTERS = "abcdefghijklmnopqrstuvwxyz"
# Lower-case letters as small capitals from a compact table (5x7 each).
CAPS = [
    [14, 17, 17, 31, 17, 17, 17], [30, 17, 17, 30, 17, 17, 30], [14, 17, 16, 16, 16, 17, 14],
    [30, 17, 17, 17, 17, 17, 30], [31, 16, 16, 30, 16, 16, 31], [31, 16, 16, 30, 16, 16, 16],
    [14, 17, 16, 23, 17, 17, 15], [17, 17, 17, 31, 17, 17, 17], [14, 4, 4, 4, 4, 4, 14],
    [7, 2, 2, 2, 2, 18, 12], [17, 18, 20, 24, 20, 18, 17], [16, 16, 16, 16, 16, 16, 31],
    [17, 27, 21, 21, 17, 17, 17], [17, 17, 25, 21, 19, 17, 17], [14, 17, 17, 17, 17, 17, 14],
    [30, 17, 17, 30, 16, 16, 16], [14, 17, 17, 17, 21, 18, 13], [30, 17, 17, 30, 20, 18, 17],
    [15, 16, 16, 14, 1, 1, 30], [31, 4, 4, 4, 4, 4, 4], [17, 17, 17, 17, 17, 17, 14],
    [17, 17, 17, 17, 17, 10, 4], [17, 17, 17, 21, 21, 21, 10], [17, 17, 10, 4, 10, 17, 17],
    [17, 17, 10, 4, 4, 4, 4], [31, 1, 2, 4, 8, 16, 31],
]
for i, c in enumerate(LETTERS):
    FONT.setdefault(c, CAPS[i])


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = bytearray(b"\xff" * (w * h * 3))

    def dot(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            i = (y * self.w + x) * 3
            self.px[i:i + 3] = bytes(c)

    def line(self, x0, y0, x1, y1, c):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for k in range(n + 1):
            x, y = x0 + (x1 - x0) * k // n, y0 + (y1 - y0) * k // n
            self.dot(x, y, c)
            self.dot(x, y + 1, c)

    def text(self, x, y, s, c=(0, 0, 0)):
        for ch in s.lower():
            for r, bits in enumerate(FONT.get(ch, FONT[" "])):
                for b in range(5):
                    if bits & (16 >> b):
                        self.dot(x + b, y + r, c)
            x += 6

    def png(self, path):
        raw = b"".join(b"\0" + bytes(self.px[y * self.w * 3:(y + 1) * self.w * 3]) for y in range(self.h))
        chunk = lambda t, d: struct.pack("!I", len(d)) + t + d + struct.pack("!I", zlib.crc32(t + d))
        with open(path, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack("!IIBBBBB", self.w, self.h, 8, 2, 0, 0, 0))
                    + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def tick_step(tmax):
    """Seconds between time ticks: about ten ticks over the run."""
    for step in (10, 30, 60, 120, 300, 600, 1200, 1800):
        if tmax / step <= 12:
            return step
    return 3600


def time_axis(c, left, top, width, tmax):
    step = tick_step(tmax)
    for t in range(0, int(tmax) + 1, step):
        x = left + int(t / tmax * width)
        c.line(x, top, x, top + 4, (0, 0, 0))
        label = "%d min" % (t // 60) if step >= 60 else "%d s" % t
        c.text(x - 3 * len(label), top + 7, label)


def mark_events(c, events, left, top, width, height, tmax):
    for t, kind in events:
        col = EVENT_COLOURS.get(kind, (0, 0, 0))
        x = left + int(min(t, tmax) / tmax * width)
        for y in range(top, top + height, 4):
            c.dot(x, y, col)
        for dx in (-1, 0, 1):
            for y in range(top - 6, top - 1):
                c.dot(x + dx, y, col)


def main():
    series = {}
    for line in open(sys.argv[1]):
        t, prog, measure, value = line.strip().split(",")
        series.setdefault(measure, {}).setdefault(prog, []).append((float(t), float(value)))
    events = []
    if len(sys.argv) > 3:
        for line in open(sys.argv[3]):
            if line.strip():
                t, kind = line.strip().split(",")
                events.append((float(t), kind))
    measures = sorted(series)
    pw, ph, margin, gap = 900, 220, 40, 74
    c = Canvas(pw + 2 * margin, len(measures) * (ph + gap) + margin + 20)
    tmax = max([p[-1][0] for m in series.values() for p in m.values()] + [t for t, _ in events],
               default=1) or 1
    progs = sorted({p for m in series.values() for p in m})
    for n, measure in enumerate(measures):
        top = margin // 2 + n * (ph + gap)
        vmax = max(v for pts in series[measure].values() for _, v in pts) * 1.1 or 1
        c.line(margin, top, margin, top + ph, (0, 0, 0))
        c.line(margin, top + ph, margin + pw, top + ph, (0, 0, 0))
        c.text(2, top, "%.0f" % vmax)
        c.text(2, top + ph - 7, "0")
        mark_events(c, events, margin, top, pw, ph, tmax)
        time_axis(c, margin, top + ph, pw, tmax)
        legend = measure + ":"
        c.text(margin, top + ph + 28, legend)
        x = margin + 6 * (len(legend) + 1)
        for prog, pts in sorted(series[measure].items()):
            col = COLOURS[progs.index(prog) % len(COLOURS)]
            xy = [(margin + int(t / tmax * pw), top + ph - int(v / vmax * ph)) for t, v in pts]
            for (a, b), (d, e) in zip(xy, xy[1:]):
                c.line(a, b, d, e, col)
            label = "%s=%g" % (prog, pts[-1][1])
            c.text(x, top + ph + 28, label, col)
            x += 6 * (len(label) + 2)
    if events:
        y = margin // 2 + len(measures) * (ph + gap)
        x = margin
        c.text(x, y, "events:")
        x += 6 * 8
        for kind, col in EVENT_COLOURS.items():
            label = "%s (%d)" % (kind, sum(1 for _, k in events if k == kind))
            c.text(x, y, label, col)
            x += 6 * (len(label) + 2)
    c.png(sys.argv[2])


main()
