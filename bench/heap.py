#!/usr/bin/env python3
"""Splits what heaptrack recorded of the client between the engine's own code and the libraries it calls.

    heap.py calls FILE.zst    how many allocations each owner made, and where the engine's own were made
    heap.py peaks FILE.zst    the heap that each owner held at its peak

An allocation belongs to whoever called into the allocator: walking its stack from the allocation outwards, the first
frame in the engine's sources makes it the engine's, and the first frame in another library (the GL driver, its
compiler) makes it that library's. The C and C++ runtimes are walked through, since both sides call them.
"""
import collections
import re
import subprocess
import sys

SOURCES = "/src/"
RUNTIMES = ("libc.so", "libstdc++", "libheaptrack")


def report(path, section):
    """heaptrack_print's listing of one section, with whole stacks."""
    flags = {"calls": "--print-allocators", "peaks": "--print-peaks"}
    command = ["heaptrack_print", "-f", path, "-n", "1000000", "-s", "1000000"]
    for name in ("--print-allocators", "--print-peaks", "--print-leaks", "--print-temporary"):
        command += [name, "1" if name == flags[section] else "0"]
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def amount(text):
    number, unit = re.match(r"([\d.]+)([KMG]?)", text).groups()
    return float(number) * {"": 1, "K": 1e3, "M": 1e6, "G": 1e9}[unit]


def stacks(listing):
    """Each stack that the listing gives a figure for: (figure, frames), a frame being a dict of its name and its 'at'
    and 'in' lines. A site's first frames are shared by the stacks listed under it."""
    site_header = re.compile(r"^(\S+) (?:calls to allocation functions|peak memory consumed)")
    stack_header = re.compile(r"^\s*(\S+) (?:calls with|consumed over)")
    found, site, current = [], None, None
    for line in listing.splitlines():
        if site_header.match(line):
            site, current = [], None
            continue
        match = stack_header.match(line)
        if match and site is not None:
            current = (amount(match.group(1)), list(site))
            found.append(current)
            continue
        text = line.strip()
        if site is None or not text or line.startswith(("total", "calls to", "peak ", "temporary", "suppressed")):
            continue
        frames = current[1] if current else site
        if text.startswith(("at ", "in ")):
            if frames:
                frames[-1][text[:2]] = text[3:]
        else:
            frames.append({"name": text})
    return found


def owner(frames):
    """'engine' with the place, or the library's file name."""
    for frame in frames:
        at, library = frame.get("at", ""), frame.get("in", "")
        if SOURCES in at and not at.startswith("/usr/"):
            return "engine", f"{frame['name']} {at[at.rindex(SOURCES) + len(SOURCES):]}"
        if library.startswith(("/usr/lib", "/lib")) and not any(runtime in library for runtime in RUNTIMES):
            return library.rsplit("/", 1)[-1], ""
        if frame["name"].startswith("llvm::"):
            return "libLLVM", ""
        if frame["name"].startswith("0x") and not library:
            return "a library heaptrack could not name", ""
    return "not known", frames[0]["name"] if frames else ""


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("calls", "peaks"):
        sys.exit(__doc__)
    section, path = sys.argv[1:]
    owners, places = collections.Counter(), collections.Counter()
    for figure, frames in stacks(report(path, section)):
        who, where = owner(frames)
        owners[who] += figure
        if who == "engine":
            places[where] += figure
    show = (lambda value: f"{value:.0f}") if section == "calls" else (lambda value: f"{value / 1e6:.1f} MB")
    for who, figure in owners.most_common():
        print(f"{show(figure):>10}  {who}")
    if places:
        print("\nthe engine's own:")
        for where, figure in places.most_common(20):
            print(f"{show(figure):>10}  {where}")


if __name__ == "__main__":
    main()
