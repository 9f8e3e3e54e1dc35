#!/usr/bin/env python3
"""A capture device that is slow to open, for the page fuzzer.

The ALSA capture device reads a named pipe, and opening a pipe for reading blocks until someone
opens it for writing. This process is that writer, and it comes only every PERIOD seconds: then,
when the pipe has a reader (one waiting in open or one holding it open), it opens the pipe,
writes what the pipe holds of the audio file without waiting, and closes it again (the readers
read silence after that). So an open of the device waits until the writer's next turn, up to
PERIOD seconds. It prints a line for each opening. It never blocks, ends at once on SIGTERM,
and ends by itself when the pipe is removed or after LIFETIME seconds.

    slow_capture.py PIPE AUDIO_FILE PERIOD LIFETIME
"""
import errno
import os
import stat
import sys
import time


def is_pipe(path):
    try:
        return stat.S_ISFIFO(os.stat(path).st_mode)
    except FileNotFoundError:
        return False


def main():
    pipe, audio_file = sys.argv[1], sys.argv[2]
    period, lifetime = float(sys.argv[3]), float(sys.argv[4])
    with open(audio_file, "rb") as f:
        audio = f.read()
    end = time.monotonic() + lifetime
    while time.monotonic() + period < end and is_pipe(pipe):
        time.sleep(period)
        try:
            fd = os.open(pipe, os.O_WRONLY | os.O_NONBLOCK)
        except OSError as e:
            if e.errno in (errno.ENXIO, errno.ENOENT):  # no reader now, or the run is over
                continue
            raise
        print("opened for its readers", flush=True)
        try:
            os.write(fd, audio)  # as much as the pipe takes now
        except OSError as e:
            if e.errno not in (errno.EAGAIN, errno.EPIPE):
                raise
        finally:
            os.close(fd)


if __name__ == "__main__":
    main()
