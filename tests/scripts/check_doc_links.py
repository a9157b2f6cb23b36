"""Every relative link of the given Markdown documents resolves: the file it
names exists next to the document, and a #fragment names a heading or an
<a id> of that file. For installed documents, which must stand on their own.

    check_doc_links.py FILE_OR_FOLDER...      exit status 1 with each broken link
"""

import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")
HEADING = re.compile(r"^#{1,6}\s+(.*?)\s*#*\s*$")
ANCHOR = re.compile(r"<a\s+id=\"([^\"]+)\"")


def slug(heading):
    """The fragment a Markdown renderer gives a heading: lower case, the
    punctuation dropped, blanks as hyphens."""
    text = re.sub(r"`|\*|_(?=\S)|(?<=\S)_", "", heading.strip().lower())
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def prose_lines(path):
    """The lines outside fenced code blocks, with inline code removed."""
    fenced = False
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.lstrip().startswith("```"):
                fenced = not fenced
                continue
            if not fenced:
                yield number, re.sub(r"`[^`]*`", "", line)


def anchors(path):
    found = set()
    for _, line in prose_lines(path):
        heading = HEADING.match(line)
        if heading:
            found.add(slug(heading.group(1)))
        found.update(ANCHOR.findall(line))
    return found


def broken_links(path):
    problems = []
    for number, line in prose_lines(path):
        for target in LINK.findall(line):
            if re.match(r"^[a-z]+:", target):  # https:, mailto:
                continue
            name, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name else path
            where = "%s:%d: %s" % (path, number, target)
            if not os.path.isfile(linked):
                problems.append(where + ": no such file")
            elif fragment and linked.endswith(".md") and fragment not in anchors(linked):
                problems.append(where + ": no heading or anchor '%s'" % fragment)
    return problems


def main(args):
    documents = []
    for arg in args:
        if os.path.isdir(arg):
            for folder, _, files in os.walk(arg):
                documents += [os.path.join(folder, f) for f in sorted(files) if f.endswith(".md")]
        else:
            documents.append(arg)
    if not documents:
        print("check_doc_links: no Markdown documents in " + " ".join(args), file=sys.stderr)
        return 1
    problems = [p for d in documents for p in broken_links(d)]
    for problem in problems:
        print(problem, file=sys.stderr)
    print("check_doc_links: %d document(s), %d broken link(s)" % (len(documents), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
