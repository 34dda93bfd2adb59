#!/usr/bin/env python3
"""Writes the character tables of zuv_text as one C++ source file.

Both builds compile the same generated file, so the Linux and the Windows
program classify and case-map every character identically, whatever the
host system ships.

Usage: gen_tables.py --unicode-dir /usr/share/unicode --output unicode_tables.cpp
"""

import argparse
import os
import sys

# Pairs of simple case mappings that follow each other with the same offset are
# folded into one row; a row records its length in 16 bits.
MAX_ROW_COUNT = 0xFFFF
MAX_CODE_POINT = 0x10FFFF


def data_lines(path):
    """Yields the fields of each non-comment line, split on ';' and stripped."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_code_points(text):
    return [int(part, 16) for part in text.split()]


def merge_ranges(ranges):
    """Sorts inclusive (first, last) ranges and joins overlapping or touching ones."""
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def property_ranges(path, name):
    ranges = []
    for fields in data_lines(path):
        if len(fields) < 2 or fields[1] != name:
            continue
        bounds = fields[0].split("..")
        first = int(bounds[0], 16)
        last = int(bounds[-1], 16)
        ranges.append((first, last))
    if not ranges:
        sys.exit(f"{path}: no character has the property {name}")
    return merge_ranges(ranges)


def read_unicode_data(path):
    """Answers (ranges of each general category, simple lower map, simple upper map)."""
    categories = {}
    lower = {}
    upper = {}
    range_start = None
    for fields in data_lines(path):
        code_point = int(fields[0], 16)
        name, category = fields[1], fields[2]
        if name.endswith(", First>"):
            range_start = code_point
            continue
        first = code_point
        if name.endswith(", Last>"):
            if range_start is None:
                sys.exit(f"{path}: range end {fields[0]} without a start")
            first, range_start = range_start, None
        categories.setdefault(category, []).append((first, code_point))
        if fields[12]:
            mapped = int(fields[12], 16)
            if mapped != code_point:
                upper[code_point] = (mapped,)
        if fields[13]:
            mapped = int(fields[13], 16)
            if mapped != code_point:
                lower[code_point] = (mapped,)
    return categories, lower, upper


def apply_special_casing(path, lower, upper):
    """Lays the unconditional full mappings over the simple ones.

    Entries with a condition (language or context) are left out; the one
    context rule the product keeps, the word-final capital sigma, is coded by
    hand where it needs the surrounding text.
    """
    for fields in data_lines(path):
        # code; lower; title; upper; [conditions;]
        conditions = fields[4] if len(fields) > 4 else ""
        if conditions:
            continue
        code_point = int(fields[0], 16)
        for table, text in ((lower, fields[1]), (upper, fields[3])):
            mapped = tuple(parse_code_points(text))
            if not mapped:
                sys.exit(f"{path}: empty mapping for {fields[0]}")
            if len(mapped) > 3:
                sys.exit(f"{path}: mapping of {fields[0]} is longer than three characters")
            # An entry that maps a character to itself only restates "no full
            # mapping"; the simple mapping, if any, stays.
            if mapped == (code_point,):
                continue
            table[code_point] = mapped


def fold_case_rows(mapping):
    """Turns single-character mappings into rows (first, delta, count, stride).

    A row covers first, first + stride, ... (count characters), each mapped by
    adding delta. Walking the characters in order keeps rows from overlapping.
    """
    rows = []
    for code_point in sorted(c for c, m in mapping.items() if len(m) == 1):
        delta = mapping[code_point][0] - code_point
        if rows:
            first, row_delta, count, stride = rows[-1]
            last = first + (count - 1) * stride
            step = code_point - last
            if row_delta == delta and count < MAX_ROW_COUNT:
                if count == 1 and step in (1, 2):
                    rows[-1] = (first, delta, 2, step)
                    continue
                if count > 1 and step == stride:
                    rows[-1] = (first, delta, count + 1, stride)
                    continue
        rows.append((code_point, delta, 1, 1))
    return rows


def check_rows(rows, mapping):
    covered = {}
    for first, delta, count, stride in rows:
        for i in range(count):
            code_point = first + i * stride
            covered[code_point] = (code_point + delta,)
    singles = {c: m for c, m in mapping.items() if len(m) == 1}
    if covered != singles:
        sys.exit("folded case rows do not reproduce the mapping")
    for mapped in singles.values():
        if not 0 <= mapped[0] <= MAX_CODE_POINT or 0xD800 <= mapped[0] <= 0xDFFF:
            sys.exit(f"mapping to U+{mapped[0]:04X} is not a character")


def format_rows(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def emit_ranges(out, name, ranges):
    items = [f"{{0x{a:04X}, 0x{b:04X}}}," for a, b in ranges]
    out.append(f"constexpr CodePointRange k{name}Data[] = {{\n{format_rows(items, 4)}\n}};")


def emit_case_rows(out, name, rows):
    items = [f"{{0x{f:04X}, {d}, {c}, {s}}}," for f, d, c, s in rows]
    out.append(f"constexpr CaseRow k{name}Data[] = {{\n{format_rows(items, 4)}\n}};")


def emit_expansions(out, name, mapping):
    items = []
    for code_point in sorted(c for c, m in mapping.items() if len(m) > 1):
        mapped = list(mapping[code_point]) + [0] * (3 - len(mapping[code_point]))
        inner = ", ".join(f"0x{m:04X}" for m in mapped)
        items.append(f"{{0x{code_point:04X}, {{{inner}}}}},")
    if not items:
        sys.exit(f"{name}: no multi-character mapping found")
    out.append(f"constexpr CaseExpansion k{name}Data[] = {{\n{format_rows(items, 2)}\n}};")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unicode-dir", required=True)
    parser.add_argument("--output", required=True)
    args = parser.parse_args()

    def data_file(name):
        return os.path.join(args.unicode_dir, name)

    categories, lower, upper = read_unicode_data(data_file("UnicodeData.txt"))
    apply_special_casing(data_file("SpecialCasing.txt"), lower, upper)

    core = data_file("DerivedCoreProperties.txt")
    white_space = property_ranges(data_file("PropList.txt"), "White_Space")
    numeric = [r for cat in ("Nd", "Nl", "No") for r in categories.get(cat, [])]
    alphanumeric = merge_ranges(property_ranges(core, "Alphabetic") + numeric)
    cased = property_ranges(core, "Cased")
    case_ignorable = property_ranges(core, "Case_Ignorable")

    lower_rows = fold_case_rows(lower)
    upper_rows = fold_case_rows(upper)
    check_rows(lower_rows, lower)
    check_rows(upper_rows, upper)

    out = [
        "// Generated by src/text/gen_tables.py. Do not edit.",
        '#include "text/unicode_tables.h"',
        "",
        "namespace zuv::text::detail {",
        "namespace {",
    ]
    emit_ranges(out, "WhiteSpace", white_space)
    emit_ranges(out, "Alphanumeric", alphanumeric)
    emit_ranges(out, "Cased", cased)
    emit_ranges(out, "CaseIgnorable", case_ignorable)
    emit_case_rows(out, "LowerRows", lower_rows)
    emit_case_rows(out, "UpperRows", upper_rows)
    emit_expansions(out, "LowerExpansions", lower)
    emit_expansions(out, "UpperExpansions", upper)
    out.append("}  // namespace")
    out.append("")
    for name, kind in (("WhiteSpace", "CodePointRange"), ("Alphanumeric", "CodePointRange"),
                       ("Cased", "CodePointRange"), ("CaseIgnorable", "CodePointRange"),
                       ("LowerRows", "CaseRow"), ("UpperRows", "CaseRow"),
                       ("LowerExpansions", "CaseExpansion"),
                       ("UpperExpansions", "CaseExpansion")):
        out.append(f"constinit const std::span<const {kind}> k{name}{{k{name}Data}};")
    out.append("")
    out.append("}  // namespace zuv::text::detail")
    out.append("")

    with open(args.output + ".tmp", "w", encoding="utf-8") as f:
        f.write("\n".join(out))
    os.replace(args.output + ".tmp", args.output)

if __name__ == "__main__":
    main()
