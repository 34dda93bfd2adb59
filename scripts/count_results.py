#!/usr/bin/env python3
"""Adds up the cases of one CTest run: each test program's GoogleTest report
gives its cases; a program that left no report (it crashed or never started)
counts as one case with CTest's verdict, and one whose report holds no case
(its filter selected nothing) as one failed case. Prints "passed failed"."""
import os
import sys
import xml.etree.ElementTree as ET

junit, reports = sys.argv[1], sys.argv[2]
passed = failed = 0
for case in ET.parse(junit).getroot().iter("testcase"):
    name = case.get("name")
    ctest_failed = case.get("status") == "fail" or case.find("failure") is not None
    report = os.path.join(reports, f"{name}.xml")
    if os.path.exists(report):
        root = ET.parse(report).getroot()
        # A report with no case at all is a filter that matched nothing.
        if root.find(".//testcase") is None:
            failed += 1
        for tc in root.iter("testcase"):
            if tc.get("result") == "skipped" or tc.find("skipped") is not None:
                continue
            if tc.find("failure") is not None:
                failed += 1
            else:
                passed += 1
        # A program that failed after its cases passed (a crash at exit, a
        # leak report) still fails.
        if ctest_failed and root.find(".//failure") is None:
            failed += 1
    elif ctest_failed or case.get("status") == "notrun":
        failed += 1
    else:
        passed += 1
print(passed, failed)
