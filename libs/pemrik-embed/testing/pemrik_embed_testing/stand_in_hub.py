#!/usr/bin/python3
"""A stand-in model hub on loopback for the download tests, on Python's standard library.

Serves the files under ROOT at the same paths ("/{repository}/resolve/{revision}/{path}").
RULES, a JSON file read on every request, changes what a path answers:
  {"status": 404}            that status, no body
  {"redirect": "/other"}     302 to another path
  {"cut": N}                 a Content-Length of the whole file, then N bytes, then the end
  {"endless": true}          zeros until the client hangs up, no length given
  {"zeros": N}               N zero bytes
GET /stats answers {"requests": n, "bytes": b}: the requests and body bytes of every other
path so far. The first line printed is the port.
Usage: stand_in_hub.py ROOT RULES
"""
import json
import os
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ROOT, RULES = sys.argv[1], sys.argv[2]
lock = threading.Lock()
stats = {"requests": 0, "bytes": 0}
PIECE = 65536


class Hub(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_body(self, data):
        self.wfile.write(data)
        with lock:
            stats["bytes"] += len(data)

    def do_GET(self):
        if self.path == "/stats":
            with lock:
                body = json.dumps(stats).encode()
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        with lock:
            stats["requests"] += 1
        rules = {}
        if os.path.exists(RULES):
            with open(RULES) as f:
                rules = json.load(f)
        rule = rules.get(self.path, {})
        try:
            if "status" in rule:
                self.send_response(rule["status"])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif "redirect" in rule:
                self.send_response(302)
                self.send_header("Location", rule["redirect"])
                self.send_header("Content-Length", "0")
                self.end_headers()
            elif rule.get("endless"):
                self.send_response(200)
                self.send_header("Connection", "close")
                self.end_headers()
                while True:
                    self.send_body(bytes(PIECE))
            elif "zeros" in rule:
                self.send_response(200)
                self.send_header("Content-Length", str(rule["zeros"]))
                self.end_headers()
                left = rule["zeros"]
                while left > 0:
                    self.send_body(bytes(min(PIECE, left)))
                    left -= PIECE
            else:
                file = os.path.join(ROOT, self.path.lstrip("/"))
                if not os.path.isfile(file):
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                with open(file, "rb") as f:
                    data = f.read()
                self.send_response(200)
                self.send_header("Content-Length", str(len(data)))
                if "cut" in rule:
                    self.send_header("Connection", "close")
                self.end_headers()
                self.send_body(data[: rule.get("cut", len(data))])
                if "cut" in rule:
                    self.close_connection = True
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True


server = ThreadingHTTPServer(("127.0.0.1", 0), Hub)
server.daemon_threads = True
print(server.server_address[1], flush=True)
server.serve_forever()
