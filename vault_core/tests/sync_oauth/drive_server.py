#!/usr/bin/env python3
"""A loopback stand-in for the two cloud drives: their OAuth sign-in
(authorisation code with PKCE S256) and the parts of their file APIs the sync
clients use. Authorisation answers at once, as if the user had agreed, with a
redirect carrying the code and the state it was given; the token endpoint
checks the client id, the redirect address and the code verifier against the
challenge. A refresh token comes only with offline access (Dropbox's
token_access_type=offline, OneDrive's offline_access scope); access tokens
lapse after LIFETIME seconds. OneDrive hands out a new refresh token with
each renewal; the superseded one still works, but its use is counted.
Every file request must carry a live bearer token issued for that drive.
Listings are paged at three entries so continuation is exercised.

  /<drive>/oauth2/authorize, /<drive>/oauth2/token   drive: dropbox, onedrive
  /dropbox/2/...            Dropbox API v2 (RPC and content endpoints)
  /graph/v1.0/me/drive/special/approot...   Microsoft Graph, application folder
  /download/<id>            pre-authorised downloads (refused with a token)
  POST /control/expire      every issued access token stops working
  POST /control/revoke      every grant is withdrawn (refresh tokens too)
  GET  /control/stats       {"renewals": n, "stale_refreshes": n}

usage: drive_server.py PORT CLIENT_ID [LIFETIME]
Serves on 127.0.0.1 only, and prints "ready" once listening."""

import base64
import hashlib
import json
import secrets
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PORT, CLIENT_ID = int(sys.argv[1]), sys.argv[2]
LIFETIME = int(sys.argv[3]) if len(sys.argv) > 3 else 14400
BASE = f"http://127.0.0.1:{PORT}"
PAGE = 3
APPROOT = "/graph/v1.0/me/drive/special/approot"
lock = threading.Lock()
codes = {}      # code -> (drive, challenge, redirect_uri, offline)
tokens = {}     # access token -> (drive, lapses at)
refreshes = {}  # refresh token -> (drive, current)
stats = {"renewals": 0, "stale_refreshes": 0}
files = {"dropbox": {}, "onedrive": {}}  # drive -> {path: (bytes, rev)}; dropbox keys in lower case
cursors = {}    # dropbox listing cursor -> remaining entries
downloads = {}  # download id -> onedrive path
counter = [0]


def s256(verifier):
    return base64.urlsafe_b64encode(hashlib.sha256(verifier.encode()).digest()).rstrip(b"=").decode()


def next_rev():
    counter[0] += 1
    return counter[0]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body=b"", headers=None, ctype="application/json"):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        if body:
            self.send_header("Content-Type", ctype)
        for k, v in (headers or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n else b""

    def bearer_ok(self, drive):
        auth = self.headers.get("Authorization", "")
        issued = tokens.get(auth[len("Bearer "):]) if auth.startswith("Bearer ") else None
        return issued is not None and issued[0] == drive and time.monotonic() < issued[1]

    def route(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True))
        data = self.body()
        # One bearer token or nothing: a client that also sends its own
        # (empty) credentials would be refused by the real services.
        auths = self.headers.get_all("Authorization") or []
        if len(auths) > 1 or any(not a.startswith("Bearer ") for a in auths):
            return self.reply(400, {"error": "unexpected credentials"})
        with lock:
            for drive in ("dropbox", "onedrive"):
                if url.path == f"/{drive}/oauth2/authorize" and self.command == "GET":
                    return self.authorize(drive, query)
                if url.path == f"/{drive}/oauth2/token" and self.command == "POST":
                    return self.token(drive, data)
            if url.path == "/control/expire" and self.command == "POST":
                tokens.clear()
                return self.reply(200, {})
            if url.path == "/control/revoke" and self.command == "POST":
                tokens.clear()
                refreshes.clear()
                return self.reply(200, {})
            if url.path == "/control/stats" and self.command == "GET":
                return self.reply(200, stats)
            if url.path.startswith("/download/") and self.command == "GET":
                # Pre-authorised: a client that sends its token here leaks it.
                if "Authorization" in self.headers:
                    return self.reply(400, {"error": "token sent to the download host"})
                path = downloads.get(url.path[len("/download/"):])
                if path is None or path not in files["onedrive"]:
                    return self.reply(404, {})
                return self.reply(200, files["onedrive"][path][0], ctype="application/octet-stream")
            if url.path.startswith("/dropbox/2/"):
                if not self.bearer_ok("dropbox"):
                    return self.reply(401, {"error_summary": "expired_access_token/", "error": {".tag": "expired_access_token"}})
                return self.dropbox(url.path[len("/dropbox/2/"):], data)
            if url.path.startswith(APPROOT):
                if not self.bearer_ok("onedrive"):
                    return self.reply(401, {"error": {"code": "InvalidAuthenticationToken"}})
                return self.onedrive(urllib.parse.unquote(url.path[len(APPROOT):]), query, data)
        return self.reply(404, {})

    do_GET = do_POST = do_PUT = do_DELETE = route

    # --- OAuth ---------------------------------------------------------------

    def authorize(self, drive, q):
        ok = (q.get("response_type") == "code" and q.get("client_id") == CLIENT_ID
              and q.get("code_challenge_method") == "S256" and len(q.get("code_challenge", "")) == 43
              and q.get("state") and q.get("redirect_uri"))
        if drive == "onedrive" and "Files.ReadWrite.AppFolder" not in q.get("scope", "").split(" "):
            ok = False
        if not ok:
            return self.reply(400, {"error": "invalid_request"})
        offline = (q.get("token_access_type") == "offline" if drive == "dropbox"
                   else "offline_access" in q.get("scope", "").split(" "))
        code = "code-" + secrets.token_urlsafe(12)
        codes[code] = (drive, q["code_challenge"], q["redirect_uri"], offline)
        target = q["redirect_uri"] + "?" + urllib.parse.urlencode({"code": code, "state": q["state"]})
        return self.reply(302, b"", {"Location": target})

    def token(self, drive, data):
        # A public client: PKCE protects the exchange, no client credentials.
        if "Authorization" in self.headers:
            return self.reply(400, {"error": "invalid_client"})
        f = dict(urllib.parse.parse_qsl(data.decode(), keep_blank_values=True))
        if f.get("grant_type") == "refresh_token":
            return self.renew(drive, f)
        issued = codes.get(f.get("code", ""))
        if (f.get("grant_type") != "authorization_code" or f.get("client_id") != CLIENT_ID or issued is None
                or issued[0] != drive or issued[2] != f.get("redirect_uri")
                or s256(f.get("code_verifier", "")) != issued[1]):
            return self.reply(400, {"error": "invalid_grant"})
        del codes[f["code"]]
        reply = self.issue(drive)
        if issued[3]:
            reply["refresh_token"] = self.new_refresh(drive)
        return self.reply(200, reply)

    def issue(self, drive):
        access = f"{drive}-token-" + secrets.token_urlsafe(16)
        tokens[access] = (drive, time.monotonic() + LIFETIME)
        return {"access_token": access, "token_type": "bearer", "expires_in": LIFETIME}

    def new_refresh(self, drive):
        refresh = f"{drive}-refresh-" + secrets.token_urlsafe(16)
        refreshes[refresh] = (drive, True)
        return refresh

    def renew(self, drive, f):
        held = refreshes.get(f.get("refresh_token", ""))
        if f.get("client_id") != CLIENT_ID or held is None or held[0] != drive:
            return self.reply(400, {"error": "invalid_grant"})
        stats["renewals"] += 1
        if not held[1]:
            stats["stale_refreshes"] += 1
        reply = self.issue(drive)
        if drive == "onedrive":
            refreshes[f["refresh_token"]] = (drive, False)
            reply["refresh_token"] = self.new_refresh(drive)
        return self.reply(200, reply)

    # --- Dropbox -------------------------------------------------------------

    def dropbox_arg(self):
        return json.loads(self.headers.get("Dropbox-API-Arg", "{}"))

    def dropbox(self, endpoint, data):
        store = files["dropbox"]
        if endpoint == "users/get_current_account":
            if data != b"null":
                return self.reply(400, {"error": "expected null"})
            return self.reply(200, {"account_id": "dbid:stand-in"})
        if endpoint == "files/list_folder":
            arg = json.loads(data)
            root = arg["path"].lower()
            entries = []
            folders = set()
            for key in sorted(store):
                if root and not key.startswith(root + "/"):
                    continue
                display, _, rev = store[key]
                entries.append({".tag": "file", "path_display": display, "path_lower": key, "rev": rev})
                parent = display.rsplit("/", 1)[0]
                if parent and parent.lower() != root:
                    folders.add(parent)
            if root and not entries:
                return self.reply(409, {"error_summary": "path/not_found/.."})
            entries = [{".tag": "folder", "path_display": p, "path_lower": p.lower()} for p in sorted(folders)] + entries
            return self.dropbox_page(entries)
        if endpoint == "files/list_folder/continue":
            cursor = json.loads(data).get("cursor", "")
            if cursor not in cursors:
                return self.reply(409, {"error_summary": "reset/"})
            return self.dropbox_page(cursors.pop(cursor))
        if endpoint == "files/upload":
            arg = self.dropbox_arg()
            if arg.get("mode") not in ("overwrite", "add"):
                return self.reply(400, {"error": "expected overwrite or add"})
            if arg["mode"] == "add" and arg["path"].lower() in store:
                return self.reply(409, {"error_summary": "path/conflict/file/.."})
            rev = "%09x" % next_rev()
            store[arg["path"].lower()] = (arg["path"], data, rev)
            return self.reply(200, {"path_display": arg["path"], "rev": rev})
        if endpoint == "files/download":
            # Dropbox refuses a form body type on its content endpoints.
            if "form-urlencoded" in self.headers.get("Content-Type", ""):
                return self.reply(400, {"error": "bad content type"})
            entry = store.get(self.dropbox_arg()["path"].lower())
            if entry is None:
                return self.reply(409, {"error_summary": "path/not_found/.."})
            result = json.dumps({"path_display": entry[0], "rev": entry[2]})
            return self.reply(200, entry[1], {"Dropbox-API-Result": result}, "application/octet-stream")
        if endpoint == "files/delete_v2":
            key = json.loads(data)["path"].lower()
            if key not in store:
                return self.reply(409, {"error_summary": "path_lookup/not_found/.."})
            del store[key]
            return self.reply(200, {})
        return self.reply(404, {})

    def dropbox_page(self, entries):
        cursor = ""
        if len(entries) > PAGE:
            cursor = secrets.token_urlsafe(8)
            cursors[cursor] = entries[PAGE:]
        return self.reply(200, {"entries": entries[:PAGE], "cursor": cursor, "has_more": bool(cursor)})

    # --- OneDrive ------------------------------------------------------------

    def onedrive(self, rest, query, data):
        store = files["onedrive"]
        if rest == "" and self.command == "GET":
            return self.reply(200, {"id": "approot", "name": "Pelmora", "folder": {},
                                    "parentReference": {"driveId": "drive-stand-in"}})
        if rest == "/children":
            return self.children("", query)
        if not rest.startswith(":/"):
            return self.reply(404, {})
        path, _, tail = rest[2:].partition(":")
        is_folder = any(k.startswith(path + "/") for k in store)
        if tail == "/children" and self.command == "GET":
            return self.children(path, query) if is_folder else self.reply(404, {"error": {"code": "itemNotFound"}})
        if tail == "/content" and self.command == "PUT":
            if query.get("@microsoft.graph.conflictBehavior") == "fail" and path in store:
                return self.reply(409, {"error": {"code": "nameAlreadyExists"}})
            created = path not in store
            etag = '"{%d},1"' % next_rev()
            store[path] = (data, etag)
            return self.reply(201 if created else 200, {"name": path.rsplit("/", 1)[-1], "eTag": etag, "file": {}})
        if tail == "" and self.command == "GET":
            if path in store:
                did = secrets.token_urlsafe(8)
                downloads[did] = path
                return self.reply(200, {"name": path.rsplit("/", 1)[-1], "eTag": store[path][1], "file": {},
                                        "@microsoft.graph.downloadUrl": f"{BASE}/download/{did}"})
            if is_folder:
                return self.reply(200, {"name": path.rsplit("/", 1)[-1], "folder": {}})
            return self.reply(404, {"error": {"code": "itemNotFound"}})
        if tail == "" and self.command == "DELETE":
            if path not in store:
                return self.reply(404, {"error": {"code": "itemNotFound"}})
            del store[path]
            return self.reply(204)
        return self.reply(405, {})

    def children(self, folder, query):
        store = files["onedrive"]
        prefix = folder + "/" if folder else ""
        names = {}
        for key in store:
            if key.startswith(prefix):
                first, sep, _ = key[len(prefix):].partition("/")
                names[first] = {"name": first, "folder": {"childCount": 1}} if sep else \
                    {"name": first, "eTag": store[key][1], "file": {}}
        items = [names[n] for n in sorted(names)]
        skip = int(query.get("$skiptoken", "0"))
        page = {"value": items[skip:skip + PAGE]}
        if skip + PAGE < len(items):
            where = APPROOT + ("/children" if not folder else f":/{folder}:/children")
            page["@odata.nextLink"] = f"{BASE}{where}?$skiptoken={skip + PAGE}"
        return self.reply(200, page)


server = ThreadingHTTPServer(("127.0.0.1", PORT), Handler)
print("ready", flush=True)
server.serve_forever()
