#!/usr/bin/env python3
"""Checks the sources' includes against the floors of docs/architecture.md.

Under src/ no file includes a folder drawn above its own; outside src/platform/
no file includes an OS header or a private platform header, turns an OS error
into text, or branches on _WIN32. A window backend may include its toolkit's
headers and branch on _WIN32: each backend file and the headers it may include
are rows of the "Window backends" table of docs/architecture.md, and nothing
else is let through by name.

Usage: check_includes.py [ROOT]   (ROOT defaults to the checkout)
Prints one line per finding and exits 1 when there is any.
"""

from __future__ import annotations

import pathlib
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".h.in")

# Headers of the operating systems and their desktops. A name ending in "/"
# is a whole folder of headers.
OS_HEADERS = {
    # Windows
    "windows.h", "winbase.h", "windef.h", "winnt.h", "winerror.h", "winuser.h", "winreg.h",
    "winhttp.h", "wininet.h", "winsock.h", "winsock2.h", "ws2tcpip.h", "mswsock.h", "iphlpapi.h",
    "shlobj.h", "shlobj_core.h", "shellapi.h", "shlwapi.h", "knownfolders.h", "objbase.h",
    "combaseapi.h", "oleauto.h", "ole2.h", "comdef.h", "wbemidl.h", "wincred.h", "wincrypt.h",
    "bcrypt.h", "ncrypt.h", "powrprof.h", "tlhelp32.h", "psapi.h", "userenv.h", "sddl.h",
    "aclapi.h", "accctrl.h", "lmcons.h", "winternl.h", "ntstatus.h", "versionhelpers.h",
    "dbghelp.h", "commctrl.h", "dwmapi.h", "uxtheme.h", "wtsapi32.h", "winioctl.h", "setupapi.h",
    "webview2.h", "wrl.h", "wrl/", "io.h", "direct.h", "process.h", "conio.h", "share.h",
    # POSIX and Linux
    "unistd.h", "fcntl.h", "spawn.h", "poll.h", "dirent.h", "pwd.h", "grp.h", "dlfcn.h",
    "pthread.h", "sched.h", "semaphore.h", "termios.h", "syslog.h", "netdb.h", "ifaddrs.h",
    "libgen.h", "glob.h", "fnmatch.h", "sys/", "netinet/", "arpa/", "net/", "linux/", "asm/",
    # desktop toolkits
    "gtk/", "gdk/", "gdk-pixbuf/", "glib.h", "glib/", "glib-object.h", "gio/", "webkit2/",
    "webkit/", "jsc/", "libsoup/", "x11/", "xcb/", "wayland-client.h", "libsecret/",
}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include\s*([<"])([^>"]+)[>"]', re.MULTILINE)
# Turning an OS error into text: std::error_code's and std::system_error's
# text, strerror, FormatMessage.
ERROR_TEXT = re.compile(r"\.message\s*\(\s*\)|\bstrerror(_r|_s)?\s*\(|\bFormatMessage[AW]?\s*\(")
# A conditional directive that tests _WIN32 (#if, #ifdef, #ifndef, #elif and
# their kin, defined(_WIN32) among them), continued lines included.
WIN32_BRANCH = re.compile(
    r"^[ \t]*#[ \t]*(?:if|ifdef|ifndef|elif|elifdef|elifndef)\b(?:[^\n]|\\\n)*?\b_WIN32\b",
    re.MULTILINE)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.DOTALL)
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')

# The executable stands above every floor of the drawing.
TOP_FOLDER = "main"


def is_os_header(name: str) -> bool:
    lowered = name.lower()
    for header in OS_HEADERS:
        if header.endswith("/") and lowered.startswith(header):
            return True
        if lowered == header:
            return True
    return False


def section(text: str, heading: str) -> str:
    """The text under a heading, up to the next heading of the same level or above."""
    level = len(heading) - len(heading.lstrip("#"))
    lines = text.splitlines()
    out: list[str] = []
    inside = False
    for line in lines:
        if line.strip() == heading:
            inside = True
            continue
        if inside and line.startswith("#"):
            hashes = len(line) - len(line.lstrip("#"))
            if hashes <= level:
                break
        if inside:
            out.append(line)
    return "\n".join(out)


def floors_from_docs(doc: str, src_folders: set[str]) -> dict[str, int]:
    """Folder to floor (0 the lowest) from the drawing under "## Layers and folders"."""
    layers = section(doc, "## Layers and folders")
    drawing = next((line for line in layers.splitlines() if "▶" in line), None)
    if drawing is None:
        raise SystemExit("docs/architecture.md: no drawing of the floors under 'Layers and folders'")
    floors: list[list[str]] = []
    for segment in drawing.split("▶"):
        names = [n for n in re.findall(r"[a-z_]+", segment) if n in src_folders]
        if names:
            floors.append(names)
    floors.reverse()
    ranks = {name: rank for rank, names in enumerate(floors) for name in names}
    ranks[TOP_FOLDER] = len(floors)
    return ranks


def window_backends(doc: str) -> dict[str, set[str]]:
    """Backend file to the toolkit headers it may include, from the "Window backends" table."""
    backends: dict[str, set[str]] = {}
    in_table = False
    for line in section(doc, "### Window backends").splitlines():
        if not line.lstrip().startswith("|"):
            if in_table:
                break  # the first table only
            continue
        in_table = True
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) < 2 or not cells[0].startswith("`src/"):
            continue
        file = cells[0].strip("`")
        backends[file] = set(re.findall(r"`([^`]+)`", cells[1]))
    return backends


def source_files(src: pathlib.Path):
    for path in sorted(src.rglob("*")):
        if path.is_file() and path.name.endswith(SOURCE_SUFFIXES):
            yield path


def check(root: pathlib.Path) -> list[str]:
    src = root / "src"
    doc = (root / "docs" / "architecture.md").read_text(encoding="utf-8")
    src_folders = {p.name for p in src.iterdir() if p.is_dir()}
    floors = floors_from_docs(doc, src_folders)
    backends = window_backends(doc)
    findings: list[str] = []
    for folder in sorted(src_folders - floors.keys()):
        findings.append(f"src/{folder}/: a folder the drawing in docs/architecture.md does not place")
    for file in backends:
        if not (root / file).is_file():
            findings.append(f"{file}: named as a window backend in docs/architecture.md, but missing")

    for path in source_files(src):
        relative = path.relative_to(root).as_posix()
        folder = path.relative_to(src).parts[0]
        in_platform = folder == "platform"
        text = path.read_text(encoding="utf-8", errors="replace")
        code = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), text)
        allowed = backends.get(relative, set())

        for match in INCLUDE.finditer(code):
            line = code.count("\n", 0, match.start()) + 1
            bracket, name = match.group(1), match.group(2).strip()
            where = f"{relative}:{line}"
            if bracket == "<":
                if not in_platform and is_os_header(name) and name not in allowed:
                    findings.append(f"{where}: includes <{name}>, an OS header, outside src/platform/")
                continue
            parts = name.split("/")
            if len(parts) < 2 or parts[0] not in floors:
                continue
            if not in_platform and parts[0] == "platform" and len(parts) > 2:
                findings.append(f'{where}: includes "{name}", a private header of src/platform/')
            if folder in floors and floors[parts[0]] > floors[folder]:
                findings.append(f'{where}: includes "{name}" from a floor above {folder}/')

        if not in_platform:
            plain = STRING.sub('""', code)
            if relative not in backends:
                for match in WIN32_BRANCH.finditer(plain):
                    line = plain.count("\n", 0, match.start()) + 1
                    findings.append(f"{relative}:{line}: branches on _WIN32 outside src/platform/")
            for match in ERROR_TEXT.finditer(plain):
                line = plain.count("\n", 0, match.start()) + 1
                call = re.sub(r"[\s(].*", "", match.group(0), flags=re.DOTALL) + "()"
                findings.append(
                    f"{relative}:{line}: turns an OS error into text outside src/platform/ ({call})")
    return findings


def main(argv: list[str]) -> int:
    root = pathlib.Path(argv[1]) if len(argv) > 1 else pathlib.Path(__file__).resolve().parents[2]
    findings = check(root)
    for finding in findings:
        print(finding)
    if findings:
        print(f"{len(findings)} finding(s)")
        return 1
    print("includes: every file keeps to its floor")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
