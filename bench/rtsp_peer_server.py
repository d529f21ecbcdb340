"""The peer RTSP server of the benchmark: GStreamer's RTSP server library serving
a live L16 stereo sound stream at rtsp://HOST:PORT/main_stream, shared by every
client (one media, prepared once).

    rtsp_peer_server.py PORT

Runs until killed; says "ready" once it listens.
"""
import sys

import gi

gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402


def main():
    Gst.init(None)
    server = GstRtspServer.RTSPServer()
    server.set_service(sys.argv[1])
    factory = GstRtspServer.RTSPMediaFactory()
    factory.set_launch("( audiotestsrc is-live=true ! audio/x-raw,rate=48000,channels=2 "
                       "! rtpL16pay name=pay0 pt=96 )")
    factory.set_shared(True)
    server.get_mount_points().add_factory("/main_stream", factory)
    if server.attach(None) == 0:
        sys.exit("rtsp_peer_server: cannot listen")
    print("ready", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
