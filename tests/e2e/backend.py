#!/usr/bin/env python3
"""A stand-in for the maker's product backend on 127.0.0.1, with a few sample products.

GET /api/products/by-barcode/<barcode> answers a product record or a 404 error body; the
barcode SLOW_BARCODE is logged and then left waiting, for a look-up still in flight, and the
products of LATE_ANSWERS are answered only after their delay, for a look-up that a later one
overtakes. The
server also serves /foreign.html, a page of another origin where the shell's window must never
go: were it loaded, it would try the shell's bridge and report what it found to /report. Every
request's path is appended to the log file, a POST's too (a form sent there).

Usage: backend.py <port file> <log file>   (listens on a free port and writes it to the port file)
"""

import json
import os
import sys
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

PRODUCTS = {
    "4600000000001": {
        "id": "p-1",
        "name": "Молоко Простоквашино 3,2%",
        "sku": "MLK-32",
        "barcodes": ["4600000000001", "4600000000018"],
        "price": {"currency": "RUB", "amountMinorUnits": 8990},
        "category": "Молочные продукты",
        "description": "Пастеризованное молоко, 930 мл.",
        "images": [],
    },
    "4600000000025": {
        "id": "p-2",
        "name": "Хлеб Бородинский",
        "sku": "BRD-01",
        "barcodes": ["4600000000025"],
        "price": {"currency": "RUB", "amountMinorUnits": 5450},
        "category": "Хлеб",
        "description": None,
        "images": [],
    },
}

SLOW_BARCODE = "4600000000999"

# Barcode: seconds before the answer.
LATE_ANSWERS = {"4600000000049": 3}
PRODUCTS["4600000000049"] = {
    "id": "p-3",
    "name": "Кефир Домик в деревне 1%",
    "sku": "KFR-01",
    "barcodes": ["4600000000049"],
    "price": {"currency": "RUB", "amountMinorUnits": 7990},
    "category": "Молочные продукты",
    "description": None,
    "images": [],
}

FOREIGN_PAGE = """<!doctype html>
<html><head><meta charset="UTF-8"><title>foreign</title></head>
<body style="background:#b91c1c;color:white;font:32px sans-serif">foreign page
<script>
function report(fields) { return fetch("/report?" + new URLSearchParams(fields)); }
var handlers = window.webkit && window.webkit.messageHandlers;
var channel = handlers && handlers.deskshell;
report({ stage: "loaded", bridge: typeof window.__DESKSHELL__, handler: channel ? "present" : "absent" })
  .then(function () {
    if (channel) {
      channel.postMessage(JSON.stringify({ token: "guess", cmd: "foreign", args: {} }));
      channel.postMessage(JSON.stringify({ cmd: "foreign", args: {} }));
      channel.postMessage("foreign");
    }
    setTimeout(function () { report({ stage: "after" }); }, 1000);
  });
</script></body></html>
"""


class Handler(BaseHTTPRequestHandler):
    def do_POST(self):
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        self.send_body(204, "text/plain", b"")

    def do_GET(self):
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(self.path + "\n")
        path = urllib.parse.urlsplit(self.path).path
        prefix = "/api/products/by-barcode/"
        if path.startswith(prefix):
            barcode = urllib.parse.unquote(path[len(prefix):])
            if barcode == SLOW_BARCODE:
                time.sleep(600)
            time.sleep(LATE_ANSWERS.get(barcode, 0))
            product = PRODUCTS.get(barcode)
            if product is None:
                self.send_json(404, {"message": "Товар со штрихкодом " + barcode + " не найден"})
            else:
                self.send_json(200, product)
        elif path == "/foreign.html":
            self.send_body(200, "text/html; charset=utf-8", FOREIGN_PAGE.encode())
        elif path == "/report":
            self.send_body(204, "text/plain", b"")
        else:
            self.send_json(404, {"error": "no such path"})

    def send_json(self, status, value):
        self.send_body(status, "application/json", json.dumps(value, ensure_ascii=False).encode())

    def send_body(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, format, *args):
        pass


def main():
    port_file, log_path = sys.argv[1], sys.argv[2]
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.log_path = log_path
    with open(port_file + ".tmp", "w") as out:
        out.write(str(server.server_address[1]))
    # Renamed into place so that a reader never sees a half-written port.
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
