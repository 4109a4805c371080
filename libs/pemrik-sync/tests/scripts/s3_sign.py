#!/usr/bin/python3
"""Signs one bucket request with botocore, as a second opinion on the client's own signing.

Reads a JSON object from standard input: method, url, headers (name to value, signed as
given), body_hex, time ("20130524T000000Z"), region, access_key, secret. Prints the
Authorization header botocore writes, with its separators as the client writes them."""
import json
import sys

from botocore.auth import S3SigV4Auth
from botocore.awsrequest import AWSRequest
from botocore.config import Config
from botocore.credentials import Credentials

case = json.load(sys.stdin)
request = AWSRequest(method=case["method"], url=case["url"], data=bytes.fromhex(case["body_hex"]),
                     headers=case["headers"])
request.context["timestamp"] = case["time"]
request.context["client_config"] = Config(s3={"payload_signing_enabled": True})
signer = S3SigV4Auth(Credentials(case["access_key"], case["secret"]), "s3", case["region"])
# add_auth without its reading of the clock: the time is the case's own.
signer._modify_request_before_signing(request)
canonical = signer.canonical_request(request)
signer._inject_signature_to_request(request, signer.signature(signer.string_to_sign(request, canonical), request))
print(request.headers["Authorization"].replace(", ", ","))
