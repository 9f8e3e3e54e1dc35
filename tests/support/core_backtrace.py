#!/usr/bin/python3
"""Prints a backtrace of every thread of the cores that crashed test processes left.

usage: core_backtrace.py [--since SECONDS] [--pid PID] [--recursive] FOLDER...

A process that a signal ends dumps its core where the kernel's core pattern
(/proc/sys/kernel/core_pattern) says: a relative pattern in the process's working folder (FOLDER:
a test's folder), an absolute one in a folder of its own. For each core found there (an ELF core
file written at or after --since, seconds since the epoch; of that process with --pid), this
finds the program from the core itself (the file mapped at its entry point), has gdb print
"thread apply all bt" for it, and writes the same text beside the core as <core>.backtrace, by
which a core already shown is not shown again (a runner and the test around it both look).
--recursive also looks in the folders below FOLDER (a build folder after its tests). A pattern
that pipes cores to a program keeps none here: this says so. Always exits with 0.
"""

import argparse
import glob
import os
import struct
import subprocess
import sys

GDB_SECONDS = 180
NT_AUXV = 6
NT_FILE = 0x46494C45
AT_ENTRY = 9


def core_pattern():
    try:
        with open("/proc/sys/kernel/core_pattern") as f:
            pattern = f.read().rstrip("\n")
        with open("/proc/sys/kernel/core_uses_pid") as f:
            uses_pid = f.read().strip() == "1"
    except OSError:
        return "core", False
    return pattern or "core", uses_pid


def name_glob(pattern, uses_pid, pid):
    """The core pattern as a glob: %p is the pid when known, every other specifier any text."""
    out = []
    i = 0
    has_pid = False
    while i < len(pattern):
        c = pattern[i]
        if c == "%" and i + 1 < len(pattern):
            spec = pattern[i + 1]
            i += 2
            if spec == "%":
                out.append("[%]")
            elif spec == "p" and pid:
                out.append(str(pid))
                has_pid = True
            else:
                out.append("*")
                has_pid = has_pid or spec == "p"
            continue
        out.append(glob.escape(c))
        i += 1
    text = "".join(out)
    if uses_pid and not has_pid:
        text += "." + (str(pid) if pid else "*")
    return text


def notes(f):
    """(type, desc) of every note of an ELF64 little-endian core file; None when it is no core."""
    head = f.read(64)
    if len(head) < 64 or head[:4] != b"\x7fELF" or head[4] != 2 or head[5] != 1:
        return None
    if struct.unpack_from("<H", head, 16)[0] != 4:  # ET_CORE
        return None
    phoff = struct.unpack_from("<Q", head, 0x20)[0]
    phentsize, phnum = struct.unpack_from("<HH", head, 0x36)
    f.seek(phoff)
    headers = f.read(phentsize * phnum)
    found = []
    for n in range(phnum):
        p_type, _, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", headers, n * phentsize)
        if p_type != 4:  # PT_NOTE
            continue
        f.seek(p_offset)
        data = f.read(p_filesz)
        at = 0
        while at + 12 <= len(data):
            namesz, descsz, kind = struct.unpack_from("<III", data, at)
            at += 12 + (namesz + 3) // 4 * 4
            found.append((kind, data[at:at + descsz]))
            at += (descsz + 3) // 4 * 4
    return found


def program_of(path):
    """The program whose core `path` is: the mapped file that holds its entry point; None when
    the file is no core, "" when the core does not say."""
    try:
        with open(path, "rb") as f:
            found = notes(f)
    except (OSError, struct.error):
        return None
    if found is None:
        return None
    entry = None
    files = []
    for kind, desc in found:
        if kind == NT_AUXV:
            for at in range(0, len(desc) - 15, 16):
                key, value = struct.unpack_from("<QQ", desc, at)
                if key == AT_ENTRY:
                    entry = value
        elif kind == NT_FILE and len(desc) >= 16:
            count = struct.unpack_from("<Q", desc, 0)[0]
            ranges = [struct.unpack_from("<QQQ", desc, 16 + 24 * k) for k in range(count)]
            names = desc[16 + 24 * count:].split(b"\0")
            files = [(r[0], r[1], n.decode("utf-8", "replace")) for r, n in zip(ranges, names)]
    for start, end, name in files:
        if entry is not None and start <= entry < end:
            return name
    return ""


def cores(folders, recursive, since, pid):
    pattern, uses_pid = core_pattern()
    if pattern.startswith("|"):
        return pattern, []
    name = name_glob(pattern, uses_pid, pid)
    if os.path.isabs(name):
        candidates = glob.glob(name)
    else:
        candidates = []
        for folder in folders:
            candidates += glob.glob(os.path.join(glob.escape(folder), name))
            if recursive:
                candidates += glob.glob(os.path.join(glob.escape(folder), "**", name),
                                        recursive=True)
    found = []
    for path in sorted(set(candidates)):
        try:
            if not os.path.isfile(path) or os.path.getmtime(path) < since:
                continue
        except OSError:
            continue
        if os.path.exists(path + ".backtrace"):
            continue
        program = program_of(path)
        if program is not None:
            found.append((path, program))
    return pattern, found


def backtrace(path, program):
    command = ["gdb", "-batch", "-nx", "-iex", "set debuginfod enabled off",
               "-iex", "set auto-load off", "-ex", "thread apply all bt"]
    command += [program, path] if program else ["-c", path]
    try:
        done = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=GDB_SECONDS)
        # gdb's note on each thread of a core whose register state it reads in part only
        lines = done.stdout.decode("utf-8", "replace").splitlines(True)
        text = "".join(l for l in lines if not l.startswith("warning: Section `.reg-xstate/"))
    except FileNotFoundError:
        text = "no gdb on this machine (scripts/install-deps.sh installs it)\n"
    except subprocess.TimeoutExpired:
        text = "gdb did not finish within %d s\n" % GDB_SECONDS
    return text


def show(folders, recursive=False, since=0, pid=None, out=sys.stdout):
    """Prints the backtraces of the new cores in `folders`; answers how many there were."""
    pattern, found = cores(folders, recursive, since, pid)
    if pattern.startswith("|"):
        out.write("core backtrace: the kernel pipes cores to %s (core_pattern): none is kept "
                  "in the test's folder\n" % pattern[1:].split()[0])
        return 0
    for path, program in found:
        text = backtrace(path, program)
        header = "core backtrace: %s (of %s), every thread:\n" % (path, program or "its program")
        try:
            with open(path + ".backtrace", "w") as f:
                f.write(header + text)
        except OSError:
            pass
        out.write(header + text)
        if not text.endswith("\n"):
            out.write("\n")
        out.write("core backtrace: end of %s\n" % path)
        out.flush()
    return len(found)


def main(argv):
    parser = argparse.ArgumentParser(
        description="Prints a backtrace of every thread of the cores in the folders.")
    parser.add_argument("--since", type=float, default=0,
                        help="only cores written at or after this time (seconds since the epoch)")
    parser.add_argument("--pid", type=int, default=None,
                        help="only the core of this process, where the core pattern names it")
    parser.add_argument("--recursive", action="store_true",
                        help="also look in every folder below each FOLDER")
    parser.add_argument("folders", nargs="+", metavar="FOLDER",
                        help="the working folder of the processes that may have crashed")
    args = parser.parse_args(argv)
    show(args.folders, args.recursive, args.since, args.pid)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
