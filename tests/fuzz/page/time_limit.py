#!/usr/bin/env python3
"""Runs a command with a time limit, for the page fuzzer's runner.

A run past its limit is a hang: the page's own checks cannot see one, since a main thread that
waits for ever runs no page code. This says so on standard error, in lines that start with
"page fuzz HANG": where each thread of every process of the command waits (its kernel wait
channel) and, when gdb is installed, the frames of our own code on the main thread of each
process of the program PROGRAM (the stacks of all its threads go to hang-stacks.txt in the
working folder). It then ends the command's processes, which run in a session of their own. The
exit status is the command's (128 + the signal that ended it), or 124 after a hang.

    time_limit.py SECONDS PROGRAM COMMAND [ARGS...]
"""
import os
import re
import shutil
import signal
import subprocess
import sys


def read(path):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return "?"


def session_processes(sid):
    """The processes of session `sid`, the command's own first."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        stat = read("/proc/%s/stat" % name)
        # pid (comm) state ppid pgrp session ...; comm may hold spaces and parentheses.
        fields = stat[stat.rfind(")") + 2:].split()
        if len(fields) > 3 and fields[3] == str(sid):
            found.append(int(name))
    return sorted(found, key=lambda pid: (pid != sid, pid))


def say(text):
    print("page fuzz HANG: " + text, file=sys.stderr, flush=True)


def report_threads(pid):
    say("process %d (%s):" % (pid, read("/proc/%d/comm" % pid)))
    for tid in sorted(os.listdir("/proc/%d/task" % pid), key=int):
        task = "/proc/%d/task/%s" % (pid, tid)
        say("  thread %s (%s) waits in %s" % (tid, read(task + "/comm"), read(task + "/wchan")))


def report_stacks(pid):
    gdb = shutil.which("gdb")
    if not gdb:
        return
    stacks = subprocess.run([gdb, "-batch", "-nx", "-p", str(pid), "-ex", "thread apply all bt"],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace", timeout=120,
                            check=False).stdout
    with open("hang-stacks.txt", "a") as f:
        f.write("process %d\n%s\n" % (pid, stacks))
    # The main thread is the last one gdb lists; its frames in our sources tell the story.
    main_thread = stacks[stacks.rfind("\nThread 1 "):]
    say("the main thread of process %d, its frames in our code (all in hang-stacks.txt):" % pid)
    for line in main_thread.splitlines():
        frame = re.match(r"#(\d+)\s+(?:0x[0-9a-f]+ in )?(.+?) \(.* at (\.\./\.\./(?!\.\.)\S+)$",
                         line)
        if frame:
            say("  #%s %s %s" % (frame.group(1), frame.group(2)[:100], frame.group(3)))


def main():
    limit = float(sys.argv[1])
    program = os.path.realpath(sys.argv[2])
    child = subprocess.Popen(sys.argv[3:], start_new_session=True)
    try:
        status = child.wait(timeout=limit)
        return 128 - status if status < 0 else status  # a signal as a shell reports it
    except subprocess.TimeoutExpired:
        pass
    say("still running after %g s; where its threads wait:" % limit)
    for pid in session_processes(child.pid):
        try:
            report_threads(pid)
            if os.path.realpath("/proc/%d/exe" % pid) == program:
                report_stacks(pid)
        except (OSError, subprocess.SubprocessError) as e:
            say("cannot look at process %d: %s" % (pid, e))
    os.killpg(child.pid, signal.SIGKILL)
    child.wait()
    return 124


if __name__ == "__main__":
    sys.exit(main())
