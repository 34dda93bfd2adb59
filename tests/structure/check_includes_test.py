#!/usr/bin/env python3
"""The include check over small trees: each case is one source file and what
the check must say about it."""

import pathlib
import sys
import tempfile
import unittest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import check_includes  # noqa: E402

DOC = """# How it is built

## Layers and folders

```
ui/ (page) ──bridge──▶ shell ──▶ core, config ──▶ json ──▶ platform ──▶ common
```

### Window backends

| backend | its toolkit headers |
|---|---|
| `src/shell/window_kit.cpp` | `gtk/gtk.h` |

Another table of the same part:

| `src/shell/not_a_backend.cpp` | `webkit2/webkit2.h` |

## Next part

| `src/shell/not_a_backend.cpp` | `webkit2/webkit2.h` |
"""

FOLDERS = ["shell", "core", "config", "json", "platform", "common", "main"]

# (file, its text, the findings expected: each "line: the finding's words")
CASES = [
    ("src/core/a.cpp", '#include "json/json.h"\n#include "platform/files.h"\n#include <vector>\n', []),
    ("src/core/b.cpp", '#include "config/config.h"\n', []),
    ("src/main/main.cpp", '#include "shell/shell.h"\n', []),
    ("src/json/c.cpp", '#include <string>\n\n#include "core/state.h"\n',
     ['3: includes "core/state.h" from a floor above json/']),
    ("src/platform/d.cpp", '#include "shell/x.h"\n#include <windows.h>\n#include <unistd.h>\n'
     'auto t = ec.message();\n',
     ['1: includes "shell/x.h" from a floor above platform/']),
    ("src/core/e.cpp", '#include <Windows.h>\n#include <sys/stat.h>\n#include <io.h>\n',
     ["1: includes <Windows.h>, an OS header, outside src/platform/",
      "2: includes <sys/stat.h>, an OS header, outside src/platform/",
      "3: includes <io.h>, an OS header, outside src/platform/"]),
    ("src/shell/window_kit.cpp", '#include <gtk/gtk.h>\n#include <unistd.h>\n',
     ["2: includes <unistd.h>, an OS header, outside src/platform/"]),
    ("src/shell/not_a_backend.cpp", '#include <webkit2/webkit2.h>\n',
     ["1: includes <webkit2/webkit2.h>, an OS header, outside src/platform/"]),
    ("src/shell/f.cpp", '#include "platform/win32/wide.h"\n',
     ['1: includes "platform/win32/wide.h", a private header of src/platform/']),
    ("src/shell/g.cpp",
     '// ec.message() would do here\nauto a = "ec.message()";\n/* strerror(e) */\n'
     "auto b = ec.message();\nauto c = std::strerror(errno);\n",
     ["4: turns an OS error into text outside src/platform/ (.message())",
      "5: turns an OS error into text outside src/platform/ (strerror())"]),
    ("src/shell/h.cpp", '/*\n#include <windows.h>\n*/\n#include "core/x.h"\n', []),
    # Branching on _WIN32: every conditional form, a continued line; not the
    # version macro, a comment, a string or a plain use.
    ("src/core/i.cpp",
     "#ifdef _WIN32\n#endif\n#  ifndef _WIN32\n#endif\n"
     "#if defined(_WIN32) && X\n#elif !defined _WIN32\n#endif\n#if X || \\\n    defined(_WIN32)\n#endif\n"
     "#if _WIN32_WINNT >= 0x0A00\n#endif\n// #ifdef _WIN32\nauto s = \"#ifdef _WIN32\";\n"
     "int _WIN32_copy = 0;\n",
     ["1: branches on _WIN32 outside src/platform/",
      "3: branches on _WIN32 outside src/platform/",
      "5: branches on _WIN32 outside src/platform/",
      "6: branches on _WIN32 outside src/platform/",
      "8: branches on _WIN32 outside src/platform/"]),
    ("src/platform/j.cpp", "#ifdef _WIN32\n#endif\n", []),
    ("src/shell/window_kit.cpp", "#include <gtk/gtk.h>\n#ifdef _WIN32\n#endif\n", []),
    ("src/shell/not_a_backend.cpp", "#if defined(_WIN32)\n#endif\n",
     ["1: branches on _WIN32 outside src/platform/"]),
]


class CheckIncludes(unittest.TestCase):
    def make_tree(self, root: pathlib.Path, files: dict[str, str]) -> None:
        (root / "docs").mkdir()
        (root / "docs" / "architecture.md").write_text(DOC, encoding="utf-8")
        for folder in FOLDERS:
            (root / "src" / folder).mkdir(parents=True)
        for name, text in files.items():
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_text(text, encoding="utf-8")

    def test_each_case_alone(self):
        for name, text, expected in CASES:
            with self.subTest(file=name), tempfile.TemporaryDirectory() as tmp:
                root = pathlib.Path(tmp)
                files = {name: text}
                if name != "src/shell/window_kit.cpp":
                    files["src/shell/window_kit.cpp"] = "#include <gtk/gtk.h>\n"
                self.make_tree(root, files)
                findings = check_includes.check(root)
                self.assertEqual(findings, [f"{name}:{finding}" for finding in expected])

    def test_a_folder_off_the_drawing_and_a_missing_backend_are_findings(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            self.make_tree(root, {})
            (root / "src" / "extra").mkdir()
            self.assertEqual(check_includes.check(root), [
                "src/extra/: a folder the drawing in docs/architecture.md does not place",
                "src/shell/window_kit.cpp: named as a window backend in docs/architecture.md,"
                " but missing",
            ])

    def test_the_exit_status_follows_the_findings(self):
        with tempfile.TemporaryDirectory() as tmp:
            root = pathlib.Path(tmp)
            self.make_tree(root, {"src/shell/window_kit.cpp": "#include <gtk/gtk.h>\n"})
            self.assertEqual(check_includes.main(["check", str(root)]), 0)
            (root / "src" / "json" / "bad.h").write_text('#include "shell/x.h"\n', encoding="utf-8")
            self.assertEqual(check_includes.main(["check", str(root)]), 1)


if __name__ == "__main__":
    unittest.main()
