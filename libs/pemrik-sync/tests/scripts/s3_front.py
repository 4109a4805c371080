#!/usr/bin/python3
"""A signature-checking front for the S3 test server, which checks no signatures itself.

Every request is rebuilt as received (method, raw target, the headers its SignedHeaders
names, the body) and signed again with botocore at its own x-amz-date; a difference is
answered 403 SignatureDoesNotMatch, anything else is forwarded to the server and its answer
relayed. Each request is logged as one JSON line: method, target, refused.

usage: s3_front.py UPSTREAM_PORT LOG_FILE ACCESS_KEY SECRET
Prints {"port": N} once it listens on 127.0.0.1."""
import http.client
import http.server
import json
import re
import sys
import threading

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials

upstream_port = int(sys.argv[1])
log = open(sys.argv[2], "a", buffering=1)
log_lock = threading.Lock()
credentials = Credentials(sys.argv[3], sys.argv[4])
AUTH = re.compile(r"AWS4-HMAC-SHA256 Credential=([^/]+)/(\d{8})/([^/]+)/s3/aws4_request,\s*"
                  r"SignedHeaders=([a-z0-9;-]+),\s*Signature=([0-9a-f]{64})$")


def expected(method, target, headers, body, given):
    """botocore's Authorization for the request as received, or None when it cannot be rebuilt."""
    match = AUTH.match(given or "")
    if not match or match.group(1) != credentials.access_key:
        return None
    names = match.group(4).split(";")
    signed = {name: headers.get(name) for name in names if name not in ("x-amz-date", "x-amz-content-sha256")}
    if any(value is None for value in signed.values()) or "x-amz-date" not in headers:
        return None
    request = AWSRequest(method=method, url="http://" + headers.get("host", "") + target, data=body, headers=signed)
    request.context["timestamp"] = headers["x-amz-date"]
    request.context["client_config"] = Config(s3={"payload_signing_enabled": True})
    signer = S3SigV4Auth(credentials, "s3", match.group(3))
    signer._modify_request_before_signing(request)
    if headers.get("x-amz-content-sha256") not in (None, "UNSIGNED-PAYLOAD"):
        if request.headers["X-Amz-Content-SHA256"] != headers["x-amz-content-sha256"]:
            return None
    canonical = signer.canonical_request(request)
    signer._inject_signature_to_request(request, signer.signature(signer.string_to_sign(request, canonical), request))
    return request.headers["Authorization"].replace(", ", ",")


class Front(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one(self):
        length = int(self.headers.get("content-length") or 0)
        body = self.rfile.read(length) if length else b""
        headers = {name.lower(): value for name, value in self.headers.items()}
        given = headers.get("authorization", "")
        refused = expected(self.command, self.path, headers, body, given) != re.sub(r",\s+", ",", given)
        with log_lock:
            log.write(json.dumps({"method": self.command, "target": self.path, "refused": refused}) + "\n")
        if refused:
            answer = (b'<?xml version="1.0" encoding="UTF-8"?><Error><Code>SignatureDoesNotMatch</Code>'
                      b"<Message>The request signature we calculated does not match.</Message></Error>")
            self.send_response(403)
            self.send_header("Content-Type", "application/xml")
            self.send_header("Content-Length", str(len(answer)))
            self.end_headers()
            self.wfile.write(answer)
            return
        connection = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=120)
        forwarded = {name: value for name, value in self.headers.items() if name.lower() not in ("connection",)}
        connection.request(self.command, self.path, body=body, headers=forwarded)
        reply = connection.getresponse()
        data = reply.read()
        self.send_response(reply.status)
        for name, value in reply.getheaders():
            if name.lower() not in ("transfer-encoding", "connection", "content-length"):
                self.send_header(name, value)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(data)
        connection.close()

    do_GET = do_PUT = do_POST = do_DELETE = do_HEAD = handle_one


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Front)
server.daemon_threads = True
print(json.dumps({"port": server.server_address[1]}), flush=True)
server.serve_forever()
