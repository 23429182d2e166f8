#!/usr/bin/env python3
"""A small HTTPS server for the usage statistics tests.

Usage: https_server.py CERT KEY LOG FOLDER

Listens on 127.0.0.1 with TLS (CERT, KEY) and on a second port without TLS,
prints "PORTS <https port> <plain port>" and serves until it is killed.
Every request is appended to LOG as one JSON line (scheme, method, path,
Content-Type, body). Paths:
  /post            answers 200
  /to-plain        redirects (307) to the plain port
  /to-https        redirects (307) to /post on the HTTPS port
  /hold            answers only when the file FOLDER/release exists
"""
import http.server
import json
import os
import ssl
import sys
import threading
import time

cert, key, log_name, folder = sys.argv[1:5]
lock = threading.Lock()
ports = {}


def make_handler(scheme):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def do_POST(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length).decode("utf-8", "replace")
            with lock, open(log_name, "a", encoding="utf-8") as log:
                log.write(json.dumps({"scheme": scheme, "method": "POST", "path": self.path,
                                      "type": self.headers.get("Content-Type", ""), "body": body}) + "\n")
            if self.path == "/to-plain":
                self.redirect("http://127.0.0.1:%d/post" % ports["plain"])
            elif self.path == "/to-https":
                self.redirect("https://127.0.0.1:%d/post" % ports["https"])
            else:
                if self.path == "/hold":
                    while not os.path.exists(os.path.join(folder, "release")):
                        time.sleep(0.05)
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

        def redirect(self, where):
            self.send_response(307)
            self.send_header("Location", where)
            self.send_header("Content-Length", "0")
            self.end_headers()

    return Handler


secure = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler("https"))
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
secure.socket = context.wrap_socket(secure.socket, server_side=True)
plain = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler("http"))
secure.daemon_threads = plain.daemon_threads = True
ports["https"] = secure.server_address[1]
ports["plain"] = plain.server_address[1]
threading.Thread(target=plain.serve_forever, daemon=True).start()
print("PORTS %d %d" % (ports["https"], ports["plain"]), flush=True)
secure.serve_forever()
