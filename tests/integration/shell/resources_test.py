#!/usr/bin/env python3
"""Reads the resources and headers of zuv.exe back: a GUI-subsystem program
without symbols or debug sections, carrying the manifest (language 1033,
requireAdministrator, uiAccess false, the Windows 10 supportedOS id), the
version record 1.0.8.0 with its string table 000004b0, and the 16 x 16 PNG
file icon. Usage: resources_test.py ZUV_EXE ICON_PNG"""

import re
import struct
import sys

exe_path, icon_path = sys.argv[1:3]
data = open(exe_path, "rb").read()
icon_png = open(icon_path, "rb").read()
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)


pe = struct.unpack_from("<I", data, 0x3C)[0]
check(data[pe : pe + 4] == b"PE\0\0", "not a PE file")
machine, sections, _, symtab, nsyms, opt_size, _ = struct.unpack_from("<HHIIIHH", data, pe + 4)
check(machine == 0x8664, f"machine {machine:#x}")
check(symtab == 0 and nsyms == 0, f"symbol table left: {nsyms} symbols")
opt = pe + 24
check(struct.unpack_from("<H", data, opt)[0] == 0x20B, "not PE32+")
check(struct.unpack_from("<H", data, opt + 68)[0] == 2, "not the Windows GUI subsystem")

section_table = opt + opt_size
rsrc_rva = struct.unpack_from("<I", data, opt + 112 + 2 * 8)[0]  # data directory 2: resources
names = []
rsrc = None
for i in range(sections):
    name, vsize, va, rawsize, rawptr = struct.unpack_from("<8sIIII", data, section_table + 40 * i)
    names.append(name.rstrip(b"\0").decode(errors="replace"))
    if va <= rsrc_rva < va + max(vsize, rawsize):
        rsrc = (va, rawptr)
check(not any(n.startswith((".debug", "/")) for n in names), f"debug sections: {names}")
check(rsrc is not None, "no resource section")


def at(rva):
    return rva - rsrc[0] + rsrc[1]


def directory(offset):
    """{id: (is_directory, offset)} of one resource directory."""
    named, ids = struct.unpack_from("<HH", data, offset + 12)
    entries = {}
    for k in range(named + ids):
        name, target = struct.unpack_from("<II", data, offset + 16 + 8 * k)
        entries[name] = (bool(target & 0x80000000), at(rsrc_rva) + (target & 0x7FFFFFFF))
    return entries


def resource(type_id, name_id):
    """{language: bytes} of one resource."""
    root = directory(at(rsrc_rva))
    if type_id not in root:
        return {}
    names = directory(root[type_id][1])
    if name_id not in names:
        return {}
    out = {}
    for lang, (_, entry) in directory(names[name_id][1]).items():
        rva, size = struct.unpack_from("<II", data, entry)
        out[lang] = data[at(rva) : at(rva) + size]
    return out


if rsrc is not None:
    manifest = resource(24, 1)
    check(list(manifest) == [1033], f"manifest languages {list(manifest)}")
    text = b"".join(manifest.values()).decode("utf-8", "replace")
    check(re.search(r'<requestedExecutionLevel level="requireAdministrator" uiAccess="false"/>', text)
          is not None, "manifest: execution level")
    check(re.findall(r'supportedOS Id="([^"]+)"', text) == ["{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"],
          "manifest: supported systems")

    version = b"".join(resource(16, 1).values())
    fixed = version.find(struct.pack("<I", 0xFEEF04BD))
    check(fixed >= 0, "no fixed version record")
    if fixed >= 0:
        _, _, fms, fls, pms, pls, _, _, _, ftype = struct.unpack_from("<10I", version, fixed)
        check((fms, fls, pms, pls) == (0x10000, 0x80000, 0x10000, 0x80000), "version is not 1.0.8.0")
        check(ftype == 1, "file type is not an application")
    strings = version.decode("utf-16-le", "replace")
    check(strings.count("StringFileInfo") == 1 and "000004b0" in strings, "string table 000004b0")
    for key, value in (("ProductName", "Zuv"), ("FileDescription", "Zuv"), ("FileVersion", "1.0.8"),
                       ("ProductVersion", "1.0.8"), ("CompanyName", "Brovalink")):
        check(re.search(key + "\0+" + re.escape(value) + "\0", strings) is not None, f"{key} is not {value}")

    group = b"".join(resource(14, 1).values())
    if len(group) >= 6 + 14:
        count = struct.unpack_from("<H", group, 4)[0]
        w, h, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6)
        check(count == 1 and (w, h) == (16, 16), f"file icon {count} images, {w}x{h}")
        image = b"".join(resource(3, icon_id).values())
        check(image == icon_png, "file icon is not the 16 x 16 PNG")
        check(image.startswith(b"\x89PNG") and image[24:26] == b"\x08\x06", "file icon is not an RGBA PNG")
    else:
        failures.append("no file icon 1")

if failures:
    print("\n".join(failures), file=sys.stderr)
    sys.exit(1)
print("resources: ok")
