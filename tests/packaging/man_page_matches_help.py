#!/usr/bin/env python3
"""Holds a program's man page to its --help and to the environment variables the source reads.

Usage: man_page_matches_help.py PROGRAM PAGE.1.gz [SETTINGS_SOURCE]

The page must have the sections a user looks for, every synopsis line and every option of
--help, and (with SETTINGS_SOURCE, the one file that reads the environment) every QUORVANTA_*
variable that file reads, in --help and in the page's ENVIRONMENT alike.
"""
import gzip
import os
import re
import subprocess
import sys

REQUIRED_SECTIONS = ["NAME", "SYNOPSIS", "OPTIONS", "EXIT STATUS", "SEE ALSO"]
# Read only by a build with the tests, never by an installed program.
TEST_ONLY_VARIABLES = {"QUORVANTA_TEST_CONTROL"}


def plain(roff):
    """The text of roff source as a reader sees it, one space between words."""
    text = re.sub(r"^\.\\\".*$", "", roff, flags=re.M)
    text = re.sub(r"^\.(?:B|I|BR|RB|IR|RI|TP|PP|br|IP)\b ?", "", text, flags=re.M)
    text = re.sub(r"\\f[BIRP]|\\f\(..|\\[/,]", "", text)
    text = text.replace("\\-", "-").replace("\\e", "\\").replace("\\(co", "(c)")
    return re.sub(r"\s+", " ", text)


def sections(roff):
    found = {}
    name = None
    for line in roff.splitlines():
        heading = re.match(r'^\.SH "?([^"]*)"?$', line)
        if heading:
            name = heading.group(1)
            found[name] = ""
        elif name:
            found[name] += line + "\n"
    return {name: plain(body) for name, body in found.items()}


def help_blocks(help_text):
    """--help's synopsis lines, its option words, and its Environment block."""
    program = None
    synopses = []
    options = []
    environment = ""
    block = None
    for line in help_text.splitlines():
        usage = re.match(r"^(?:Usage:|  or:) +(\S+)(.*)$", line)
        if usage:
            program = program or os.path.basename(usage.group(1))
            synopses.append((program + usage.group(2)).strip())
            continue
        heading = re.match(r"^(\S[^:]*):$", line)
        if heading:
            block = heading.group(1)
            continue
        if block == "Options":
            option = re.match(r"^  (-\S+(?:, -\S+)?(?: \S+)*?)(?:  |$)", line)
            if option:
                options.extend(re.findall(r"--?[a-z][a-z-]*", option.group(1)))
        elif block == "Environment":
            environment += line + "\n"
    return synopses, options, environment


def variables_read(settings_source):
    """Every QUORVANTA_* name the settings source reads, the patterns' stems (DRIVE_, COM) too."""
    with open(settings_source, encoding="utf-8") as file:
        source = file.read()
    names = set(re.findall(r'"\^?(QUORVANTA_[A-Z_]*[A-Z])', source))
    return names - TEST_ONLY_VARIABLES


def main():
    program, page = sys.argv[1], sys.argv[2]
    settings_source = sys.argv[3] if len(sys.argv) > 3 else None
    help_text = subprocess.run([program, "--help"], capture_output=True, text=True,
                               check=True).stdout
    with gzip.open(page, "rt", encoding="utf-8") as file:
        roff = file.read()
    page_sections = sections(roff)
    faults = []

    for name in REQUIRED_SECTIONS + (["ENVIRONMENT", "FILES"] if settings_source else []):
        if name not in page_sections:
            faults.append(f"no section {name}")
    synopses, options, environment = help_blocks(help_text)
    synopsis = page_sections.get("SYNOPSIS", "")
    for line in synopses:
        if " ".join(line.split()) not in synopsis:
            faults.append(f"SYNOPSIS lacks '{line}'")
    for option in options:
        if not re.search(r"(^|[\s,\[])" + re.escape(option) + r"\b", page_sections.get("OPTIONS", "")):
            faults.append(f"OPTIONS lacks {option}")
    if settings_source:
        for variable in sorted(variables_read(settings_source)):
            if variable not in environment:
                faults.append(f"--help's Environment lacks {variable}")
            if variable not in page_sections.get("ENVIRONMENT", ""):
                faults.append(f"ENVIRONMENT lacks {variable}")

    for fault in faults:
        print(f"{os.path.basename(page)}: {fault}")
    if not synopses or not options:
        print(f"{os.path.basename(program)} --help has no synopsis or no options")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
