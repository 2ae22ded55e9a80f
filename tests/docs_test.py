#!/usr/bin/env python3
"""The documents a newcomer reads, and the set-up that follows them.

    docs_test.py SOURCE_DIR links      every relative link and picture in
                                       README.md and docs/*.md names a file
                                       that is there (and a #heading of it
                                       that is there); README.md is a front
                                       door: at most 12 KB, and it leads to
                                       the docs it must
    docs_test.py SOURCE_DIR package    scripts/bootstrap's run set holds
                                       what scripts/package needs: the
                                       tools and every Build-Depends of
                                       debian/control, read with
                                       python3-debian's own parser
    docs_test.py SOURCE_DIR selftest   the link check fails on a broken
                                       link, a missing picture and a stale
                                       heading, and passes their mended forms
"""
import os
import re
import subprocess
import sys
import tempfile

LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)(?:\s+\"[^\"]*\")?\)")
FENCE = re.compile(r"^(```|~~~)")


def slug(heading):
    """A heading's anchor as GitHub makes it."""
    s = heading.strip().lower()
    s = re.sub(r"[^\w\- ]", "", s)
    return s.replace(" ", "-")


def headings(path):
    out, fenced = set(), False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if FENCE.match(line):
                fenced = not fenced
            elif not fenced and line.startswith("#"):
                out.add(slug(line.lstrip("#")))
    return out


def links(path):
    """(line number, target) of each link outside code blocks and spans."""
    out, fenced = [], False
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            if FENCE.match(line):
                fenced = not fenced
                continue
            if fenced:
                continue
            line = re.sub(r"`[^`]*`", "", line)
            out += [(n, m.group(1)) for m in LINK.finditer(line)]
    return out


def documents(root):
    docs = os.path.join(root, "docs")
    names = sorted(n for n in os.listdir(docs) if n.endswith(".md")) if os.path.isdir(docs) else []
    return [os.path.join(root, "README.md")] + [os.path.join(docs, n) for n in names]


def broken_links(root):
    faults = []
    for doc in documents(root):
        for n, target in links(doc):
            if re.match(r"^[a-z][a-z0-9+.-]*:", target):
                continue  # https:, mailto:: not ours to check here
            file_part, _, anchor = target.partition("#")
            where = os.path.normpath(os.path.join(os.path.dirname(doc), file_part)) if file_part else doc
            shown = f"{os.path.relpath(doc, root)}:{n}: {target}"
            if not os.path.exists(where):
                faults.append(f"{shown}: no such file")
            elif anchor and where.endswith(".md") and anchor not in headings(where):
                faults.append(f"{shown}: no heading #{anchor} there")
    return faults


def check_links(root):
    faults = broken_links(root)
    readme = os.path.join(root, "README.md")
    size = os.path.getsize(readme)
    if size > 12 * 1024:
        faults.append(f"README.md is {size} bytes, more than a front door's 12 KB: move the detail into docs/")
    targets = {os.path.normpath(t.partition("#")[0]) for _, t in links(readme)}
    for must in ("docs/recording.md", "docs/web.md", "docs/packaging.md", "docs/testing.md"):
        if must not in targets:
            faults.append(f"README.md does not link {must}")
    text = open(readme, encoding="utf-8").read()
    for command in ("./run", "./test"):
        if command not in text:
            faults.append(f"README.md does not show {command}")
    return faults


def check_package(root):
    from debian.deb822 import Deb822, PkgRelation

    with open(os.path.join(root, "debian", "control"), encoding="utf-8") as f:
        source = next(Deb822.iter_paragraphs(f))
    wanted = {"dpkg-dev", "debhelper", "build-essential"}
    for alternatives in PkgRelation.parse_relations(source["Build-Depends"]):
        name = alternatives[0]["name"]
        wanted.add("debhelper" if name == "debhelper-compat" else name)
    listed = subprocess.run([os.path.join(root, "scripts", "bootstrap"), "--list", "run"],
                            check=True, capture_output=True, text=True).stdout.split()
    missing = sorted(wanted - set(listed))
    faults = [f"scripts/bootstrap run does not install {p}, which scripts/package needs" for p in missing]
    if len(listed) != len(set(listed)):
        faults.append("scripts/bootstrap --list run names a package twice")
    return faults


def selftest():
    faults = []
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs"))

        def write(name, text):
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(text)

        write("docs/a.md", "# The A page\n\n## Keys and timing\n\n```\n[not a link](nowhere.md)\n```\n")
        write("docs/b.png", "")
        cases = [
            # (README's text, docs/c.md's text, faults expected)
            ("[a](docs/a.md) ![b](docs/b.png) `[c](x.md)`", "[back](../README.md) [k](a.md#keys-and-timing)", 0),
            ("[a](docs/gone.md)", "", 1),
            ("![b](docs/b.jpg)", "", 1),
            ("[a](docs/a.md#keys)", "", 1),
            ("", "[up](../docs/a.md) [down](sub/x.md)", 1),
            ("[web](https://example.org/x.md) [me](#top)\n# Top\n", "", 0),
        ]
        for readme, other, expected in cases:
            write("README.md", readme + "\n")
            write("docs/c.md", other + "\n")
            got = broken_links(root)
            if len(got) != expected:
                faults.append(f"README {readme!r}, docs/c.md {other!r}: {len(got)} faults, expected {expected}: {got}")
    return faults


def main():
    root, what = sys.argv[1], sys.argv[2]
    faults = {"links": check_links, "package": check_package}.get(what, lambda _: selftest())(root)
    for fault in faults:
        print(f"docs_test {what}: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
