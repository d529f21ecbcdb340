"""RTSP requests answered per second by one server, as a player asks them.

    rtsp_client.py HOST PORT PATH SECONDS

For SECONDS each: OPTIONS, one after the other on one connection; DESCRIBE the
same way; and DESCRIBE over a new connection each time (connect, ask, read the
whole answer, close, without TEARDOWN). Prints one line per way:
"<way> <answers 200 OK> <seconds> <other answers>" (a server may refuse, 503).
"""
import socket
import sys
import time


def answer(sock):
    """Reads one whole answer (headers and the body they announce); b"" at EOF."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return b""
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return b""
        body += chunk
    return head


def request(method, host, port, path, cseq):
    return (f"{method} rtsp://{host}:{port}{path} RTSP/1.0\r\nCSeq: {cseq}\r\n"
            "User-Agent: rtsp_client\r\n\r\n").encode()


def one_connection(method, host, port, path, seconds):
    """(answers 200, other answers, seconds) of requests on one connection."""
    sock = socket.create_connection((host, port), timeout=5)
    ok, other, cseq, start = 0, 0, 1, time.monotonic()
    while time.monotonic() - start < seconds:
        sock.sendall(request(method, host, port, path, cseq))
        head = answer(sock)
        if not head:
            break
        ok += head.startswith(b"RTSP/1.0 200")
        other += not head.startswith(b"RTSP/1.0 200")
        cseq += 1
    elapsed = time.monotonic() - start
    sock.close()
    return ok, other, elapsed


def new_connections(host, port, path, seconds):
    """The same, a new connection for every DESCRIBE."""
    ok, other, start = 0, 0, time.monotonic()
    while time.monotonic() - start < seconds:
        sock = socket.create_connection((host, port), timeout=5)
        sock.sendall(request("DESCRIBE", host, port, path, 1))
        head = answer(sock)
        sock.close()
        if not head:
            break
        ok += head.startswith(b"RTSP/1.0 200")
        other += not head.startswith(b"RTSP/1.0 200")
    return ok, other, time.monotonic() - start


def main():
    host, port, path, seconds = sys.argv[1], int(sys.argv[2]), sys.argv[3], float(sys.argv[4])
    for way, run in (("options", lambda: one_connection("OPTIONS", host, port, path, seconds)),
                     ("describe", lambda: one_connection("DESCRIBE", host, port, path, seconds)),
                     ("new", lambda: new_connections(host, port, path, seconds))):
        ok, other, elapsed = run()
        print(f"{way} {ok} {elapsed:.3f} {other}", flush=True)


if __name__ == "__main__":
    main()
