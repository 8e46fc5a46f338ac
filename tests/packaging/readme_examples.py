#!/usr/bin/env python3
"""Runs every command example of the README and holds it to the output the README shows.

Usage: readme_examples.py README PROGRAM_DIR DEMO_FOLDER ICON_FOLDER

Every ```console block of the README is a list of examples: a line `$ COMMAND`, then the first
lines of what COMMAND writes (standard output and standard error together), up to the next `$`.
A shown line that ends in "..." stands for any line that begins with the rest. Each command runs
in bash, in a fresh home folder whose ~/Quorvanta is the demo station folder (its icon frames in
Pic/), with drive C unset and the built programs first on PATH.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile


def examples(readme):
    """(line number, command, shown lines) for every example of every console block."""
    found = []
    in_console = False
    for number, line in enumerate(readme.splitlines(), start=1):
        if line.startswith("```"):
            in_console = line.strip() == "```console"
            continue
        if not in_console:
            continue
        if line.startswith("$ "):
            found.append((number, line[2:], []))
        elif found:
            found[-1][2].append(line)
    return found


def matches(shown, written):
    if shown.endswith("..."):
        return written.startswith(shown[:-3])
    return written == shown


def main():
    readme_path, program_dir, demo_folder, icon_folder = sys.argv[1:5]
    with open(readme_path, encoding="utf-8") as file:
        readme = file.read()
    found = examples(readme)
    if not found:
        print("the README has no console examples")
        return 1
    faults = 0
    with tempfile.TemporaryDirectory() as home:
        station = os.path.join(home, "Quorvanta")
        shutil.copytree(demo_folder, station)
        for name in os.listdir(icon_folder):
            if re.fullmatch(r"QV\d*\.ico", name):
                shutil.copy(os.path.join(icon_folder, name), os.path.join(station, "Pic"))
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith("QUORVANTA_")
                       and key not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        environment.update(HOME=home, PATH=os.path.abspath(program_dir) + os.pathsep + environment.get("PATH", ""))
        for number, command, shown in found:
            run = subprocess.run(["bash", "-c", command], cwd=home, env=environment,
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
            written = run.stdout.decode("utf-8", "replace").splitlines()
            for index, line in enumerate(shown):
                got = written[index] if index < len(written) else "(nothing)"
                if not matches(line, got):
                    print(f"README.md:{number + 1 + index}: `{command}` writes\n  {got}\n"
                          f"where the README shows\n  {line}")
                    faults += 1
                    break
    print(f"{len(found)} examples run, {faults} differ from the README")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
