"""A loopback XYZ tile server for the globe host test: every /<z>/<x>/<y>.png
answers with one orange 256 x 256 PNG; anything else is 404. It writes its
port to the file named first, counts the tiles it served into the second and
stops by itself after `seconds` (third argument).

    tile_server.py <port file> <count file> <seconds>
"""
import http.server
import re
import struct
import sys
import threading
import zlib


def png(width, height, rgb):
    row = b"\0" + bytes(rgb) * width
    raw = zlib.compress(row * height)
    chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", raw) + chunk(b"IEND", b""))


TILE = png(256, 256, (255, 140, 0))
served = 0
lock = threading.Lock()


class Tiles(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        global served
        if not re.fullmatch(r"/\d+/\d+/\d+\.png", self.path):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "image/png")
        self.send_header("Content-Length", str(len(TILE)))
        self.end_headers()
        self.wfile.write(TILE)
        with lock:
            served += 1
            with open(sys.argv[2], "w") as out:
                out.write(f"{served}\n")

    def log_message(self, *args):
        pass


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Tiles)
    threading.Timer(float(sys.argv[3]), server.shutdown).start()
    with open(sys.argv[1], "w") as out:
        out.write(f"{server.server_address[1]}\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
