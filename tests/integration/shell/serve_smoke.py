#!/usr/bin/env python3
"""Starts `zuv --serve` in a home of its own and checks that the program
serves: the page at "/", a call refused without the token, and a setting
written by one call, read back by the next and found in store.json; then a
second start that reads the same file. Usage: serve_smoke.py ZUV_EXE"""

import http.client
import json
import os
import subprocess
import sys
import tempfile


def start(exe, home):
    env = dict(os.environ)
    env.update(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               TMPDIR=os.path.join(home, "tmp"), LOCALAPPDATA=os.path.join(home, "local"))
    os.makedirs(env["TMPDIR"], exist_ok=True)
    os.makedirs(env["LOCALAPPDATA"], exist_ok=True)
    child = subprocess.Popen([exe, "--serve"], stdout=subprocess.PIPE, env=env)
    line = child.stdout.readline().decode()
    prefix = "zuv serving http://127.0.0.1:"
    if not line.startswith(prefix) or "/#token=" not in line:
        child.kill()
        raise SystemExit(f"unexpected first line: {line!r}")
    port_text, token = line[len(prefix):].strip().split("/#token=")
    return child, int(port_text), token


def request(port, method, path, token=None, body=None):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    headers = {"Host": f"127.0.0.1:{port}"}
    if token is not None:
        headers["Authorization"] = f"Bearer {token}"
    if body is not None:
        headers["Content-Type"] = "application/json"
    conn.request(method, path, body=body, headers=headers)
    response = conn.getresponse()
    return response.status, response.read().decode()


def call(port, token, command, args="{}"):
    status, body = request(port, "POST", f"/invoke/{command}", token, args)
    if status != 200:
        raise SystemExit(f"{command}: status {status}: {body}")
    return json.loads(body)


def check(what, got, want):
    if got != want:
        raise SystemExit(f"{what}: got {got!r}, want {want!r}")


def main():
    exe = sys.argv[1]
    with tempfile.TemporaryDirectory() as home:
        child, port, token = start(exe, home)
        try:
            status, page = request(port, "GET", "/")
            check("GET / status", status, 200)
            check("the page is HTML", "<html" in page.lower(), True)
            check("a call without the token", request(port, "POST", "/invoke/get_corvel_opt_in",
                                                      body="{}")[0], 401)
            check("consent at first", call(port, token, "get_corvel_opt_in"),
                  {"ok": True, "value": None})
            check("recording consent", call(port, token, "set_corvel_opt_in", '{"value":true}')["ok"],
                  True)
            check("consent read back", call(port, token, "get_corvel_opt_in"),
                  {"ok": True, "value": True})
        finally:
            child.kill()
            child.wait()
        with open(os.path.join(home, "data", "Zuv", "store.json"), encoding="utf-8") as f:
            check("store.json", json.load(f).get("corvel_opt_in"), True)
        child, port, token = start(exe, home)
        try:
            check("consent after a restart", call(port, token, "get_corvel_opt_in"),
                  {"ok": True, "value": True})
        finally:
            child.kill()
            child.wait()
    print("zuv serves, answers and keeps what it writes")


if __name__ == "__main__":
    main()
