#!/usr/bin/env python3
"""Checks the shape and the references of README.md and docs/*.md.

    scripts/check-docs.py [source folder]

Fails (exit 1, one line per finding) when README.md is longer than 150 lines;
a paragraph or a list item runs past 15 lines; a table row is longer than 400
characters or one of its cells longer than two lines (240 characters); a
relative link names a file that does not exist or an #anchor that no heading
of its file makes; a path in backticks that starts at a folder or file of
the checkout names nothing there; or a command shown run directly names a
program of the checkout that is missing or not executable. Such a command is
a line of a code block whose program (after any NAME=value and a `cd` earlier
on the line) is a path under scripts/ or tests/, or ./name; or a span in
backticks with arguments whose program is a path under scripts/ or tests/
(a ./name in running text runs from the program folder). Code blocks count as neither paragraphs nor
paths. Generated folders (build*/) and paths with placeholders (<name>, *, ...)
are not looked for. Uses nothing but Python's standard library.
"""
import os
import re
import sys

README_LINES = 150
BLOCK_LINES = 15
ROW_CHARS = 400
CELL_CHARS = 240

LINK = re.compile(r"(?<!!)\[[^\]]*\]\(([^)\s]+)\)")
CODE_SPAN = re.compile(r"`([^`]+)`")
HEADING = re.compile(r"^(#{1,6})\s+(.*?)\s*#*\s*$")
LIST_ITEM = re.compile(r"^(\s*)([-*+]|\d+[.)])\s+")
PATH_TOKEN = re.compile(r"^[A-Za-z0-9_.@-]+(/[A-Za-z0-9_.@+-]*)*$")
ASSIGNMENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*=")


def anchor(heading):
    """The anchor GitHub's renderer makes of a heading's text."""
    text = re.sub(r"`([^`]*)`", r"\1", heading)
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", text)
    text = text.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors_of(lines):
    seen = {}
    found = set()
    for line in strip_code(lines):
        m = HEADING.match(line)
        if not m:
            continue
        base = anchor(m.group(2))
        n = seen.get(base, 0)
        seen[base] = n + 1
        found.add(base if n == 0 else f"{base}-{n}")
    return found


def strip_code(lines):
    """The lines with fenced and indented code blocks blanked out."""
    out = []
    fenced = False
    previous_blank = True
    in_list = False
    indented = False
    for line in lines:
        if line.lstrip().startswith("```"):
            fenced = not fenced
            out.append("")
            previous_blank = False
            continue
        if fenced:
            out.append("")
            continue
        blank = not line.strip()
        if LIST_ITEM.match(line):
            in_list = True
        elif not blank and not line.startswith(" "):
            in_list = False
        if indented and (blank or line.startswith("    ")):
            out.append("")
            continue
        indented = False
        if line.startswith("    ") and previous_blank and not in_list:
            indented = True
            out.append("")
            previous_blank = False
            continue
        out.append(line)
        previous_blank = blank
    return out


def blocks(lines):
    """(first line number, line count, kind) of each paragraph and list item."""
    found = []
    start = None
    kind = None
    for number, line in enumerate(lines + [""], 1):
        stripped = line.strip()
        new_item = LIST_ITEM.match(line) is not None
        ends = (not stripped or stripped.startswith("|") or HEADING.match(line) is not None
                or new_item)
        if start is not None and ends:
            found.append((start, number - start, kind))
            start = None
        if new_item:
            start, kind = number, "list item"
        elif stripped and not stripped.startswith("|") and not HEADING.match(line) and start is None:
            start, kind = number, "paragraph"
    return found


def looks_like_repo_path(token, root):
    token = token.rstrip(".,;:")
    if not PATH_TOKEN.match(token) or "/" not in token or token.startswith("/"):
        return None
    first = token.split("/", 1)[0]
    if first.startswith("build") or first in (".", ".."):
        return None
    if not os.path.exists(os.path.join(root, first)):
        return None
    return token


def programs_run(line):
    """(folder, program) of each command of a shell line: its first word after
    any NAME=value, and the folder a `cd` earlier on the line moved to."""
    folder = ""
    found = []
    for command in re.split(r"&&|\|\||[;|]", line.split(" #", 1)[0]):
        words = command.split()
        while words and ASSIGNMENT.match(words[0]):
            words.pop(0)
        if not words:
            continue
        if words[0] == "cd" and len(words) > 1:
            folder = os.path.join(folder, words[1])
        else:
            found.append((folder, words[0]))
    return found


def check_programs(line, rel, number, root, problems, starts=("scripts/", "tests/", "./")):
    """Each program of the checkout that `line` runs directly is there and executable."""
    for folder, program in programs_run(line):
        if not program.startswith(starts) or re.search(r"[<>*$]", folder + program):
            continue
        where = os.path.normpath(os.path.join(folder, program))
        if os.path.isabs(where) or where.split(os.sep)[0].startswith(("build", "..")):
            continue
        full = os.path.join(root, where)
        if not os.path.isfile(full):
            problems.append(f"{rel}:{number}: runs {program}, which is not in the checkout")
        elif not os.access(full, os.X_OK):
            problems.append(f"{rel}:{number}: runs {program} directly, which is not executable "
                            f"(give it the execute bit, or show it run by its interpreter)")


def check_file(path, root, problems):
    rel = os.path.relpath(path, root)
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    if lines and lines[-1] == "":
        lines.pop()
    if rel == "README.md" and len(lines) > README_LINES:
        problems.append(f"{rel}: {len(lines)} lines, more than {README_LINES}")
    text_lines = strip_code(lines)
    for number, (line, text) in enumerate(zip(lines, text_lines), 1):
        if line != text and not line.lstrip().startswith("```"):
            check_programs(line, rel, number, root, problems)
    for start, count, kind in blocks(text_lines):
        if count > BLOCK_LINES:
            problems.append(f"{rel}:{start}: a {kind} of {count} lines, more than {BLOCK_LINES}")
    for number, line in enumerate(text_lines, 1):
        if line.lstrip().startswith("|"):
            if len(line) > ROW_CHARS:
                problems.append(f"{rel}:{number}: a table row of {len(line)} characters, more than {ROW_CHARS}")
            for cell in re.split(r"(?<!\\)\|", line.strip().strip("|")):
                if len(cell.strip()) > CELL_CHARS:
                    problems.append(f"{rel}:{number}: a table cell of {len(cell.strip())} characters, "
                                    f"more than two lines ({CELL_CHARS})")
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):
                continue
            file_part, _, fragment = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) if file_part else path
            if not os.path.exists(where):
                problems.append(f"{rel}:{number}: link to {target}: no {os.path.relpath(where, root)}")
                continue
            if fragment and where.endswith(".md"):
                with open(where, encoding="utf-8") as f:
                    if fragment not in anchors_of(f.read().split("\n")):
                        problems.append(f"{rel}:{number}: link to {target}: no heading makes #{fragment}")
        for span in CODE_SPAN.findall(line):
            if len(span.split()) > 1:
                check_programs(span, rel, number, root, problems, ("scripts/", "tests/"))
            for token in span.split():
                repo_path = looks_like_repo_path(token, root)
                if repo_path and not os.path.exists(os.path.join(root, repo_path)):
                    problems.append(f"{rel}:{number}: `{repo_path}` names nothing in the checkout")


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    files = [os.path.join(root, "README.md")]
    docs = os.path.join(root, "docs")
    if os.path.isdir(docs):
        files += sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md"))
    problems = []
    for path in files:
        check_file(path, root, problems)
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print(f"check-docs: {len(files)} files fine")
    return 0


if __name__ == "__main__":
    sys.exit(main())
