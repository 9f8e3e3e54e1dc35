#!/usr/bin/env python3
"""Checks that the reference's Messages table lists every text of a lang.conf section as it is.

    check_messages.py REFERENCE.md LANG.CONF [SECTION]     (SECTION: en_US by default)

Prints each code that is missing from the table, listed but not in the section, or listed with
another text, and exits with 1 when there is any.
"""
import configparser
import re
import sys


def table_of(reference):
    """{code: text} of the table under the "## Messages" heading."""
    section = re.search(r"^## Messages\n(.*?)(?=^## )", reference, re.M | re.S)
    if not section:
        sys.exit("no Messages section")
    rows = {}
    for code, text in re.findall(r"^\| ([A-Z][A-Z0-9_]+) \| (.*?) \|$", section.group(1), re.M):
        if code in rows:
            print("listed twice: " + code)
        rows[code] = text.strip()
    return rows


def texts_of(path, name):
    """{code: text} of one section of a lang.conf (values trimmed, as the plug-in reads them)."""
    parser = configparser.ConfigParser(interpolation=None, comment_prefixes=(";",),
                                       inline_comment_prefixes=None, delimiters=("=",))
    parser.optionxform = str  # codes keep their case
    with open(path, encoding="utf-8") as f:
        parser.read_file(f)
    return {code: text.strip() for code, text in parser[name].items()}


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    with open(sys.argv[1], encoding="utf-8") as f:
        listed = table_of(f.read())
    shipped = texts_of(sys.argv[2], sys.argv[3] if len(sys.argv) == 4 else "en_US")
    problems = 0
    for code, text in shipped.items():
        if code not in listed:
            print("missing from the table: %s (%s)" % (code, text))
            problems += 1
        elif listed[code] != text:
            print("another text for %s: the table has %r, lang.conf %r" % (code, listed[code], text))
            problems += 1
    for code in listed:
        if code not in shipped:
            print("listed, but not in lang.conf: " + code)
            problems += 1
    if problems == 0:
        print("%d messages, each listed with its text" % len(shipped))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
