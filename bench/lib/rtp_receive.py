#!/usr/bin/env python3
"""Receives an H.265 RTP stream on a UDP port for a number of seconds and writes
each picture (the packets of one RTP time stamp; some senders set the marker
inside a picture too) as Annex B to STREAM, and for each picture a line
"ARRIVAL_US RTP_TS PACKETS" to TIMES: the wall-clock time at which its last
packet arrived. Single NAL unit packets, aggregation packets (48) and
fragmentation units (49) are taken apart as RFC 7798 says.

    rtp_receive.py PORT SECONDS STREAM TIMES
"""
import socket
import struct
import sys
import time


def main():
    port, seconds, stream_path, times_path = int(sys.argv[1]), float(sys.argv[2]), sys.argv[3], sys.argv[4]
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16 << 20)
    sock.bind(("0.0.0.0", port))
    sock.settimeout(0.2)
    end = time.monotonic() + seconds
    picture, packets, current, last_arrival = bytearray(), 0, None, 0
    with open(stream_path, "wb") as stream, open(times_path, "w") as times:

        def flush():
            if packets:
                stream.write(picture)
                times.write("%d %d %d\n" % (last_arrival, current, packets))

        while time.monotonic() < end:
            try:
                data = sock.recv(65536)
            except socket.timeout:
                continue
            arrival = time.time_ns() // 1000
            if len(data) < 14 or data[0] >> 6 != 2:
                continue
            ts = struct.unpack("!I", data[4:8])[0]
            payload = data[12 + 4 * (data[0] & 0x0F):]
            kind = (payload[0] >> 1) & 0x3F
            if ts != current:
                flush()
                picture, packets, current = bytearray(), 0, ts
            packets += 1
            last_arrival = arrival
            if kind == 49:  # fragmentation unit
                fu = payload[2]
                if fu & 0x80:
                    header = bytes([(payload[0] & 0x81) | ((fu & 0x3F) << 1), payload[1]])
                    picture += b"\0\0\0\1" + header
                picture += payload[3:]
            elif kind == 48:  # aggregation packet
                at = 2
                while at + 2 <= len(payload):
                    size = struct.unpack("!H", payload[at:at + 2])[0]
                    picture += b"\0\0\0\1" + payload[at + 2:at + 2 + size]
                    at += 2 + size
            else:
                picture += b"\0\0\0\1" + payload
        flush()


main()
