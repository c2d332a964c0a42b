#!/usr/bin/env python3
"""A minimal S3-compatible server for the sync tests: path-style buckets in
memory, PUT/GET/DELETE of objects and ListObjectsV2 (paged at three keys so
continuation is exercised). Every request must carry a valid AWS SigV4
signature for the one key pair given on the command line; the check is an
independent implementation of the signing process.

usage: s3_server.py PORT BUCKET ACCESS_KEY_ID SECRET_KEY [LIST_PAGE]
LIST_PAGE is the most keys one listing returns (3 unless given).
Serves on 127.0.0.1 only, and prints "ready" once listening."""

import hashlib
import hmac
import sys
import threading
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from xml.sax.saxutils import escape

PORT, BUCKET, KEY_ID, SECRET = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
PAGE = int(sys.argv[5]) if len(sys.argv) > 5 else 3
objects = {}
lock = threading.Lock()


def sign(key, msg):
    return hmac.new(key, msg.encode(), hashlib.sha256).digest()


def canonical_query(raw):
    pairs = urllib.parse.parse_qsl(raw, keep_blank_values=True)
    enc = lambda s: urllib.parse.quote(s, safe="-_.~")
    return "&".join(f"{enc(k)}={enc(v)}" for k, v in sorted(pairs))


def signature_ok(method, path, query, headers, body):
    auth = headers.get("Authorization", "")
    if not auth.startswith("AWS4-HMAC-SHA256 "):
        return False
    parts = dict(p.strip().split("=", 1) for p in auth[len("AWS4-HMAC-SHA256 "):].split(","))
    key_id, date, region, service, term = parts["Credential"].split("/")
    if key_id != KEY_ID or service != "s3" or term != "aws4_request":
        return False
    signed = parts["SignedHeaders"].split(";")
    payload = headers.get("x-amz-content-sha256") or hashlib.sha256(body).hexdigest()
    if payload != "UNSIGNED-PAYLOAD" and payload != hashlib.sha256(body).hexdigest():
        return False
    canon_headers = "".join(f"{h}:{' '.join(headers.get(h, '').split())}\n" for h in signed)
    request = "\n".join([method, path, canonical_query(query), canon_headers, ";".join(signed), payload])
    amz_date = headers.get("x-amz-date", "")
    scope = f"{date}/{region}/s3/aws4_request"
    to_sign = "\n".join(["AWS4-HMAC-SHA256", amz_date, scope, hashlib.sha256(request.encode()).hexdigest()])
    k = sign(("AWS4" + SECRET).encode(), date)
    k = sign(sign(sign(k, region), "s3"), "aws4_request")
    expected = hmac.new(k, to_sign.encode(), hashlib.sha256).hexdigest()
    return hmac.compare_digest(expected, parts.get("Signature", ""))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=None):
        self.send_response(status)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path, _, query = self.path.partition("?")
        if not signature_ok(self.command, path, query, self.headers, body):
            return self.reply(403, b"<Error><Code>SignatureDoesNotMatch</Code></Error>")
        segments = path.lstrip("/").split("/", 1)
        if segments[0] != BUCKET:
            return self.reply(404, b"<Error><Code>NoSuchBucket</Code></Error>")
        key = urllib.parse.unquote(segments[1]) if len(segments) > 1 else ""
        with lock:
            if not key and self.command == "GET":
                return self.list(dict(urllib.parse.parse_qsl(query, keep_blank_values=True)))
            if self.command == "PUT":
                if self.headers.get("If-None-Match") == "*" and key in objects:
                    return self.reply(412, b"<Error><Code>PreconditionFailed</Code></Error>")
                objects[key] = body
                return self.reply(200, headers={"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
            if self.command == "GET":
                if key not in objects:
                    return self.reply(404, b"<Error><Code>NoSuchKey</Code></Error>")
                data = objects[key]
                return self.reply(200, data, {"ETag": '"%s"' % hashlib.md5(data).hexdigest()})
            if self.command == "DELETE":
                objects.pop(key, None)
                return self.reply(204)
        return self.reply(405)

    def list(self, q):
        prefix = q.get("prefix", "")
        keys = sorted(k for k in objects if k.startswith(prefix))
        start = int(q.get("continuation-token", "0") or 0)
        limit = min(PAGE, int(q.get("max-keys", PAGE)))
        page = keys[start:start + limit]
        more = start + limit < len(keys)
        xml = ["<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
               "<ListBucketResult xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\">",
               f"<Name>{BUCKET}</Name><Prefix>{escape(prefix)}</Prefix><KeyCount>{len(page)}</KeyCount>",
               f"<IsTruncated>{'true' if more else 'false'}</IsTruncated>"]
        if more:
            xml.append(f"<NextContinuationToken>{start + limit}</NextContinuationToken>")
        for k in page:
            xml.append(f"<Contents><Key>{escape(k)}</Key><ETag>&quot;{hashlib.md5(objects[k]).hexdigest()}"
                       f"&quot;</ETag><Size>{len(objects[k])}</Size></Contents>")
        xml.append("</ListBucketResult>")
        return self.reply(200, "".join(xml).encode(), {"Content-Type": "application/xml"})

    do_GET = do_PUT = do_DELETE = do_HEAD = handle_any


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
print("ready", flush=True)
server.serve_forever()
