#!/usr/bin/env python3
"""Loopback HTTP server for the upload tests and benchmarks (standard library only).

Listens on 127.0.0.1 at an ephemeral port, prints "listening <port>" and writes the port to
--port-file. Every request is recorded, with its multipart body parsed here independently of
the client, in the JSON array written to --log (replaced atomically after each request); the
body and each part's bytes lie in files beside it, named in the record.

What a path answers is chosen by the route given for it in --routes (a JSON object mapping a
path to options) and by the request's query parameters, which override the route. Options:

  status=N        answer with this status (default 200)
  body=TEXT       answer body (default: a JSON summary of what was received: the request's
                  index, its body size and its part names)
  echo_cookie=1   the summary also holds the request's Cookie header ("cookie", null for none)
  location=URL    add a Location header (for 301, 302, 307 ...)
  loop=1          answer 302 with a Location pointing back at the same target
  quiet_close=1   close the connection after the answer without saying so in it (no
                  "Connection: close"), as a server does that honours a request's
                  "Connection: close" without echoing it; the client takes the connection for
                  one that stays open. The close comes when the client sends on it again (or
                  goes, at most 10 s later), unread, the moment that loses what it sends
  delay=S         read the request, wait S seconds, then answer
  stall=S         read the request head, then neither read nor answer for S seconds
  slow_read=BPS   read the body at about BPS bytes per second
  sink=1          count the body bytes without keeping or parsing them (benchmarks)
  endless=BPS     answer 200 with a body without end (no Content-Length) at about BPS bytes
                  per second (0: as fast as the client reads), until the client goes away
                  (at most 120 s)

"/1/assess.wav" answers like the speech-assessment service: it expects the fields "file"
(an IMA ADPCM WAVE) and "sentence"; a missing field gives 400, a file that is not such a WAVE
gives 422, otherwise 200 with a JSON assessment.
"""

import argparse
import json
import os
import select
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

READ_CHUNK = 1 << 20
REASONS = {
    200: "OK", 201: "Created", 204: "No Content", 301: "Moved Permanently", 302: "Found",
    303: "See Other", 307: "Temporary Redirect", 308: "Permanent Redirect",
    400: "Bad Request", 404: "Not Found", 422: "Unprocessable Entity",
    500: "Internal Server Error",
}


class Recorder:
    """The request log, kept in memory and rewritten whole so a reader never sees half a file."""

    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()
        self.records = []
        self.next_index = 0
        self._write()

    def save(self, index, what, data):
        """Writes bytes beside the log; returns the file's name for the record."""
        name = "request-%d-%s.data" % (index, what)
        with open(os.path.join(os.path.dirname(os.path.abspath(self.path)), name), "wb") as f:
            f.write(data)
        return name

    def saved_part(self, index, k, part):
        part = dict(part)
        part["data_file"] = self.save(index, "part-%d" % k, part.pop("data"))
        return part

    def new_index(self):
        with self.lock:
            index = self.next_index
            self.next_index += 1
            return index

    def add(self, record):
        with self.lock:
            self.records.append(record)
            self.records.sort(key=lambda r: r["index"])
            self._write()

    def _write(self):
        tmp = self.path + ".tmp"
        with open(tmp, "w", encoding="ascii") as f:
            json.dump(self.records, f, indent=1)
        os.replace(tmp, self.path)


def header_params(value):
    """Splits 'type; a=1; b="x y"' into ('type', {'a': '1', 'b': 'x y'})."""
    pieces = []
    current, quoted, escaped = "", False, False
    for ch in value:
        if escaped:
            current += ch
            escaped = False
        elif quoted and ch == "\\":
            escaped = True
        elif ch == '"':
            quoted = not quoted
        elif ch == ";" and not quoted:
            pieces.append(current)
            current = ""
        else:
            current += ch
    pieces.append(current)
    main = pieces[0].strip().lower()
    params = {}
    for piece in pieces[1:]:
        if "=" in piece:
            key, _, val = piece.partition("=")
            params[key.strip().lower()] = val.strip()
    return main, params


def parse_multipart(body, content_type):
    """Parses a multipart/form-data body strictly; returns (parts, error or None)."""
    main, params = header_params(content_type or "")
    if main != "multipart/form-data":
        return [], "not multipart/form-data: %r" % content_type
    boundary = params.get("boundary", "")
    if not boundary:
        return [], "no boundary"
    delimiter = b"--" + boundary.encode("latin-1")
    if not body.startswith(delimiter):
        return [], "body does not start with the boundary"
    parts = []
    pos = len(delimiter)
    while True:
        if body[pos:pos + 2] == b"--":
            if body[pos + 2:] not in (b"", b"\r\n"):
                return parts, "data after the closing boundary"
            return parts, None
        if body[pos:pos + 2] != b"\r\n":
            return parts, "no line break after a boundary"
        pos += 2
        end = body.find(b"\r\n" + delimiter, pos)
        if end < 0:
            return parts, "part %d has no closing boundary" % len(parts)
        head_end = body.find(b"\r\n\r\n", pos, end + 2)
        if head_end < 0:
            return parts, "part %d has no header end" % len(parts)
        head = body[pos:head_end].decode("latin-1")
        data = body[head_end + 4:end]
        headers = []
        for line in head.split("\r\n") if head else []:
            if ":" not in line:
                return parts, "bad part header line %r" % line
            name, _, value = line.partition(":")
            headers.append([name.strip(), value.strip()])
        part = {"headers": headers, "size": len(data), "data": bytes(data)}
        for name, value in headers:
            lower = name.lower()
            if lower == "content-disposition":
                kind, disp = header_params(value)
                part["disposition"] = kind
                part["name"] = disp.get("name", "").strip('"')
                if "filename" in disp:
                    part["filename"] = disp["filename"].strip('"')
            elif lower == "content-type":
                part["content_type"] = value
        parts.append(part)
        pos = end + 2 + len(delimiter)


def assess(parts):
    """The speech-assessment service: (status, body) for a recognition form."""
    fields = {p.get("name"): p for p in parts}
    if "file" not in fields or "sentence" not in fields:
        return 400, json.dumps({"error": "missing file or sentence"})
    wav = fields["file"]["data"]
    sentence = fields["sentence"]["data"].decode("utf-8", "replace")
    if len(wav) < 60 or wav[0:4] != b"RIFF" or wav[8:12] != b"WAVE" or wav[12:16] != b"fmt ":
        return 422, json.dumps({"error": "not a WAVE file"})
    tag, channels, rate = struct.unpack_from("<HHI", wav, 20)
    if tag != 17 or channels != 1:
        return 422, json.dumps({"error": "not mono IMA ADPCM"})
    samples = struct.unpack_from("<I", wav, 48)[0] if wav[40:44] == b"fact" else 0
    duration = samples / float(rate) if rate else 0.0
    words = sentence.split()
    score = round(min(100.0, 100.0 * duration / (0.4 * len(words))) if words else 0.0, 1)
    return 200, json.dumps({"sentence": sentence, "words": len(words), "sample_rate": rate,
                            "samples": samples, "duration": duration, "score": score})


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "tirov-test-server"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.handle_any()

    do_POST = do_PUT = do_DELETE = do_HEAD = do_GET

    def options(self, path, query):
        opts = dict(self.server.routes.get(path, {}))
        for key, values in urllib.parse.parse_qs(query, keep_blank_values=True).items():
            opts[key] = values[-1]
        return opts

    def handle_any(self):
        split = urllib.parse.urlsplit(self.path)
        opts = self.options(split.path, split.query)
        record = {
            "index": self.server.recorder.new_index(),
            "method": self.command,
            "target": self.path,
            "path": split.path,
            "query": split.query,
            "headers": [[k, v] for k, v in self.headers.items()],
            "complete": False,
            "body_size": 0,
            "start_time": time.time(),
        }
        try:
            self.respond(record, opts, split)
        except (ConnectionError, socket.timeout, ValueError) as e:
            record["error"] = "%s: %s" % (type(e).__name__, e)
            self.close_connection = True
        finally:
            if "end_time" not in record:
                self.finish_record(record)

    def finish_record(self, record):
        record["end_time"] = time.time()
        self.server.recorder.add(record)

    def respond(self, record, opts, split):
        if "stall" in opts:
            self.wait_for_close(float(opts["stall"] or 60))
            raise ConnectionError("stalled until the client went away")
        body = self.read_body(record, opts)
        record["complete"] = True
        parts = []
        if not opts.get("sink"):
            record["body_file"] = self.server.recorder.save(record["index"], "body", body)
            if (self.headers.get("Content-Type") or "").lower().startswith("multipart/"):
                parts, error = parse_multipart(bytes(body), self.headers.get("Content-Type"))
                record["parts"] = [self.server.recorder.saved_part(record["index"], k, p)
                                   for k, p in enumerate(parts)]
                record["multipart_error"] = error
        if "delay" in opts:
            time.sleep(float(opts["delay"]))

        status, text, extra = 200, None, []
        if split.path == "/1/assess.wav" and "status" not in opts:
            status, text = assess(parts)
            extra.append(("Content-Type", "application/json"))
        if opts.get("loop"):
            status = int(opts.get("status", 302))
            extra.append(("Location", self.path))
        else:
            status = int(opts.get("status", status))
            if "location" in opts:
                extra.append(("Location", opts["location"]))
        if "body" in opts:
            text = opts["body"]
        if text is None:
            summary = {"request": record["index"], "body_size": record["body_size"],
                       "parts": [p.get("name") for p in record.get("parts", [])]}
            if opts.get("echo_cookie"):
                summary["cookie"] = self.headers.get("Cookie")
            text = json.dumps(summary)
        if "endless" in opts:
            record["response_status"] = 200
            self.finish_record(record)
            self.send_endless(float(opts["endless"] or 0))
            return
        payload = text.encode("utf-8")
        record["response_status"] = status
        # Logged before the answer goes out, so a client that has its answer finds the record.
        self.finish_record(record)
        self.send_response_only(status, REASONS.get(status, "Status"))
        for name, value in extra:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        if not opts.get("quiet_close"):
            self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)
        self.wfile.flush()
        self.close_connection = True
        if opts.get("quiet_close"):
            select.select([self.connection], [], [], 10)

    def send_endless(self, rate):
        self.send_response_only(200, "OK")
        self.send_header("Connection", "close")
        self.end_headers()
        chunk = b"x" * (1 << 16 if rate <= 0 else max(1, int(rate / 20)))
        deadline = time.monotonic() + 120
        self.close_connection = True
        try:
            while time.monotonic() < deadline:
                self.wfile.write(chunk)
                self.wfile.flush()
                if rate > 0:
                    time.sleep(0.05)
        except OSError:
            pass  # the client went away

    def wait_for_close(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.connection], [], [], 0.1)
            if ready and not self.connection.recv(READ_CHUNK):
                return

    def read_body(self, record, opts):
        """The request body (empty in sink mode); record["body_size"] counts what arrived."""
        sink = bool(opts.get("sink"))
        rate = float(opts.get("slow_read", 0) or 0)
        body = bytearray()
        buf = bytearray(READ_CHUNK)
        view = memoryview(buf)

        def take(limit):
            chunk = min(limit, len(buf))
            if rate:
                chunk = min(chunk, max(1, int(rate / 20)))
            n = self.rfile.readinto(view[:chunk])
            if not n:
                raise ConnectionError("client closed the connection mid-body")
            record["body_size"] += n
            if not sink:
                body.extend(view[:n])
            if rate:
                time.sleep(n / rate)
            return n

        if "chunked" in (self.headers.get("Transfer-Encoding") or "").lower():
            while True:
                size_line = self.rfile.readline(1024)
                if not size_line:
                    raise ConnectionError("client closed the connection mid-body")
                size = int(size_line.split(b";")[0].strip(), 16)
                while size:
                    size -= take(size)
                if self.rfile.readline(1024) != b"\r\n":
                    raise ValueError("bad chunk end")
                if not int(size_line.split(b";")[0].strip(), 16):
                    break
            return body
        left = int(self.headers.get("Content-Length") or 0)
        while left:
            left -= take(left)
        return body


def option_text(value):
    """A route option as the text a query parameter would give ("" is false)."""
    if value is True:
        return "1"
    if value is False or value is None:
        return ""
    return str(value)


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--log", required=True, help="JSON file that receives the request log")
    parser.add_argument("--port-file", help="file that receives the port once listening")
    parser.add_argument("--routes", help="JSON file: {path: {option: value}}")
    args = parser.parse_args()

    server = Server(("127.0.0.1", 0), Handler)
    server.recorder = Recorder(args.log)
    server.routes = {}
    if args.routes:
        with open(args.routes, encoding="utf-8") as f:
            server.routes = {k: {o: option_text(v) for o, v in opts.items()}
                             for k, opts in json.load(f).items()}
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d\n" % port)
        os.replace(tmp, args.port_file)
    print("listening %d" % port, flush=True)
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
