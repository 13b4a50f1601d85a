#!/usr/bin/env python3
"""The conference scenario's reading of a client's log across the client's restart."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from conference_scenario import LogMark  # noqa: E402


def append(path, text):
    with open(path, "a") as f:
        f.write(text)


def rotate(path):
    """As the logger rotates a log nobody holds: the file becomes the backup, a new one takes the name."""
    if os.path.exists(path + ".bak"):
        os.unlink(path + ".bak")
    os.link(path, path + ".bak")
    with open(path + ".new", "w"):
        pass
    os.replace(path + ".new", path)


class LogMarkTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "client.log")

    def tearDown(self):
        self.folder.cleanup()

    def test_only_what_was_logged_after_the_mark(self):
        # The predecessor's last lines after the mark, then the successor's,
        # in the one file or across the rotation; a backup of an earlier run
        # lies beside it from the start.
        cases = {
            "appended to while held": False,
            "rotated once let go": True,
        }
        for name, rotated in cases.items():
            with self.subTest(name):
                append(self.path + ".bak", "run before: id 10002\n")
                append(self.path, "first login: id 10002\n")
                mark = LogMark(self.path)
                append(self.path, "connection lost\n")
                if rotated:
                    rotate(self.path)
                append(self.path, "second login: id 10004\n")
                self.assertEqual(mark.since(), "connection lost\nsecond login: id 10004\n")
                for leftover in (self.path, self.path + ".bak"):
                    os.unlink(leftover)

    def test_a_log_that_was_not_there_yet_is_read_whole(self):
        mark = LogMark(self.path)
        append(self.path, "first login: id 10000\n")
        self.assertEqual(mark.since(), "first login: id 10000\n")


if __name__ == "__main__":
    unittest.main()
