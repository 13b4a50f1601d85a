#!/usr/bin/env python3
"""scripts/check-docs.py on small checkouts of its own: each fault is reported
with its file and line, and sound docs pass."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "check-docs.py")

SOUND_GUIDE = """# Guide

## Ports and limits

See `server/` and `scripts/run.sh`, and [the top](#guide).

| a | b |
|---|---|
| one | two |

    server/none.sh in a code block is not looked for
"""


class CheckDocsTest(unittest.TestCase):
    def run_checker(self, readme, guide=SOUND_GUIDE):
        with tempfile.TemporaryDirectory() as root:
            os.makedirs(os.path.join(root, "docs"))
            os.makedirs(os.path.join(root, "server"))
            os.makedirs(os.path.join(root, "scripts"))
            open(os.path.join(root, "scripts", "run.sh"), "w").close()
            with open(os.path.join(root, "scripts", "go.sh"), "w") as f:
                f.write("#!/bin/sh\n")
            os.chmod(os.path.join(root, "scripts", "go.sh"), 0o755)
            with open(os.path.join(root, "README.md"), "w") as f:
                f.write(readme)
            with open(os.path.join(root, "docs", "guide.md"), "w") as f:
                f.write(guide)
            done = subprocess.run([sys.executable, "-B", CHECKER, root], capture_output=True, text=True)
            return done.returncode, done.stdout

    def test_sound_docs_pass(self):
        code, out = self.run_checker("# Top\n\n[guide](docs/guide.md#ports-and-limits)\n\n"
                                     "- `build/dist/velkron`, `<name>.lock`\n\n"
                                     "Run `scripts/go.sh --now` or `./teskor <server>` from the program folder:\n\n"
                                     "    scripts/go.sh --now   # a comment\n"
                                     "    NAME=1 scripts/go.sh && cd scripts && ./go.sh\n"
                                     "    cd build/dist && ./velkron\n"
                                     "    python3 scripts/run.sh\n")
        self.assertEqual(code, 0, out)

    def test_each_fault_is_reported_where_it_is(self):
        long_item = "- item\n" + "  more\n" * 15
        cases = [
            ("a link to a missing file", "[x](docs/none.md)\n", "README.md:1: link to docs/none.md"),
            ("an anchor no heading makes", "[x](docs/guide.md#firewall)\n", "no heading makes #firewall"),
            ("a path that is not there", "Run `scripts/test.sh` now.\n", "`scripts/test.sh` names nothing"),
            ("a README over 150 lines", "line\n\n" * 76, "README.md: 152 lines"),
            ("a paragraph over 15 lines", "word\n" * 16, "README.md:1: a paragraph of 16 lines"),
            ("a list item over 15 lines", long_item, "README.md:1: a list item of 16 lines"),
            ("a table row over 400 characters", "| a | b |\n|---|---|\n| " + "x " * 100 + "| " + "y " * 110 + "|\n",
             "README.md:3: a table row of"),
            ("a cell over two lines", "| a |\n|---|\n| " + "x " * 125 + "|\n", "README.md:3: a table cell of"),
            ("a script run directly without its execute bit", "Run it:\n\n    scripts/run.sh --fast\n",
             "README.md:3: runs scripts/run.sh directly, which is not executable"),
            ("a script shown run in running text without its execute bit", "Run `scripts/run.sh --fast`.\n",
             "README.md:1: runs scripts/run.sh directly, which is not executable"),
            ("a script run after a cd without its execute bit", "    cd scripts && ./run.sh\n",
             "README.md:1: runs ./run.sh directly, which is not executable"),
            ("a script run that is not there", "    X=1 tests/none.py\n",
             "README.md:1: runs tests/none.py, which is not in the checkout"),
        ]
        for what, readme, expected in cases:
            with self.subTest(what):
                code, out = self.run_checker(readme)
                self.assertEqual(code, 1, out)
                self.assertIn(expected, out)


if __name__ == "__main__":
    unittest.main()
