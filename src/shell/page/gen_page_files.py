#!/usr/bin/env python3
"""Turns the page's build output into the executable's read-only table of page
files: each file under the path the page requests it by, stored as a brotli
stream (or plain where the build has no brotli decoder), with the script hashes
the content-security policy needs."""

import argparse
import base64
import hashlib
import os
import re
import shutil
import subprocess
import sys

CONTENT_TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
    ".ico": "image/x-icon",
    ".json": "application/json",
    ".woff2": "font/woff2",
}

INLINE_SCRIPT = re.compile(rb"<script\b(?![^>]*\bsrc\s*=)[^>]*>(.*?)</script\s*>", re.S | re.I)


def script_hash(data: bytes) -> str:
    return "'sha256-" + base64.b64encode(hashlib.sha256(data).digest()).decode() + "'"


def c_bytes(data: bytes) -> str:
    lines = []
    for i in range(0, len(data), 24):
        lines.append("    " + ",".join(str(b) for b in data[i : i + 24]) + ",")
    return "\n".join(lines) if lines else "    0,"


def c_string(text: str) -> str:
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--dist", required=True)
    parser.add_argument("--output", required=True)
    parser.add_argument("--storage", choices=["brotli", "plain"], required=True)
    args = parser.parse_args()

    brotli = shutil.which("brotli") if args.storage == "brotli" else None
    if args.storage == "brotli" and brotli is None:
        print("gen_page_files: the brotli tool is missing: run scripts/setup", file=sys.stderr)
        return 1

    files = []
    for folder, _, names in os.walk(args.dist):
        for name in names:
            full = os.path.join(folder, name)
            rel = "/" + os.path.relpath(full, args.dist).replace(os.sep, "/")
            files.append((rel, full))
    files.sort()
    if not any(rel == "/index.html" for rel, _ in files):
        print(f"gen_page_files: {args.dist} has no index.html: build the page first", file=sys.stderr)
        return 1

    out = []
    out.append("// Generated from the page's build output by gen_page_files.py. Do not edit.")
    out.append('#include "shell/page/page_files.h"')
    out.append("")
    out.append("namespace zuv::shell {")
    out.append("namespace {")
    page_hashes = []
    entries = []
    for index, (rel, full) in enumerate(files):
        with open(full, "rb") as f:
            plain = f.read()
        ext = os.path.splitext(rel)[1].lower()
        if ext == ".js":
            page_hashes.append(script_hash(plain))
        doc_hashes = []
        if ext == ".html":
            doc_hashes = [script_hash(m.group(1)) for m in INLINE_SCRIPT.finditer(plain)]
        stored = plain
        if brotli is not None:
            stored = subprocess.run([brotli, "-c", "-q", "11", full], check=True, stdout=subprocess.PIPE).stdout
        out.append(f"// {rel}: {len(plain)} bytes, stored {len(stored)}")
        out.append(f"constexpr unsigned char kData{index}[] = {{")
        out.append(c_bytes(stored))
        out.append("};")
        out.append(f"constexpr std::string_view kDocHashes{index}[] = {{")
        for h in doc_hashes:
            out.append(f"    {c_string(h)},")
        out.append('    ""};')
        entries.append((rel, CONTENT_TYPES.get(ext, "application/octet-stream"), index, len(plain), len(stored), len(doc_hashes)))
    out.append("constexpr std::string_view kPageHashes[] = {")
    for h in page_hashes:
        out.append(f"    {c_string(h)},")
    out.append('    ""};')
    out.append("const PageFile kFiles[] = {")
    for rel, ctype, index, plain_size, stored_size, n_doc in entries:
        out.append(
            f"    {{{c_string(rel)}, {c_string(ctype)}, "
            f"{{reinterpret_cast<const char*>(kData{index}), {stored_size}}}, {plain_size}, "
            f"{{kDocHashes{index}, {n_doc}}}}},"
        )
    out.append("};")
    out.append("}  // namespace")
    out.append("")
    storage = "PageStorage::kBrotli" if args.storage == "brotli" else "PageStorage::kPlain"
    out.append(f"const PageTable kPageTable{{{{kFiles, {len(entries)}}}, {{kPageHashes, {len(page_hashes)}}}, {storage}}};")
    out.append("")
    out.append("}  // namespace zuv::shell")
    text = "\n".join(out) + "\n"
    tmp = args.output + ".tmp"
    with open(tmp, "w") as f:
        f.write(text)
    os.replace(tmp, args.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
