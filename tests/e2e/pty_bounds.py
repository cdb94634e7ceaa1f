#!/usr/bin/env python3
"""The terminal front-end on a pseudo-terminal whose outside misbehaves. One case a run; each
prints "ok: ..." or "FAIL: ..." lines and exits 1 when one failed.
  pty_bounds.py PROGRAM unread SIGNAL   a run's pictures never read: SIGNAL ends it within 2 s
  pty_bounds.py PROGRAM huge            a 65535 x 65535 terminal: the menu, then status 0
  pty_bounds.py PROGRAM silent SOCKET   PULSE_SERVER at a socket that accepts and never answers:
                                        a key typed at 0.25 s ends the program at once
  pty_bounds.py PROGRAM silent_late SOCKET   the same: the menu at once, a key after the sound's
                                        2 s ends it at once, the silence said once
  pty_bounds.py PROGRAM stuck SOCKET    the same through SDL's ALSA driver, which waits with no
                                        deadline: the program still ends at once"""
import fcntl
import os
import pty
import select
import signal
import socket
import struct
import sys
import termios
import threading
import time

program, case = sys.argv[1], sys.argv[2]
failures = 0


def check(what, good):
    global failures
    print(("ok: " if good else "FAIL: ") + what, flush=True)
    if not good:
        failures += 1


def start(columns, rows, extra_env=None, args=("--mute",)):
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
        env = dict(os.environ, TERM="xterm-256color", LANG="C.UTF-8")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.update(extra_env or {})
        os.execve(program, [program, "--frontend", "terminal", *args], env)
    return pid, master


seen = bytearray()


def read_until(master, wanted, seconds):
    """Reads the master until what was read holds `wanted`; False at the deadline or the end."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if wanted in seen:
            return True
        ready, _, _ = select.select([master], [], [], 0.05)
        if not ready:
            continue
        try:
            data = os.read(master, 1 << 20)
        except OSError:
            return wanted in seen
        if not data:
            return wanted in seen
        seen.extend(data)
        del seen[:-65536]
    return wanted in seen


def drain(master, seconds):
    read_until(master, b"\0never\0", seconds)


def wait_exit(pid, seconds):
    """(status as waitpid gives it, seconds taken), or (None, seconds) when it did not end."""
    started = time.monotonic()
    while time.monotonic() - started < seconds:
        done, status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            return status, time.monotonic() - started
        time.sleep(0.01)
    return None, time.monotonic() - started


def unread(signame):
    sig = getattr(signal, signame)
    pid, master = start(200, 60)
    if not read_until(master, b"MAIN", 20):
        check("the menu came", False)
        return
    os.write(master, b"3")
    # From now on nobody reads: the run's pictures fill the terminal's queue. Wait until it holds
    # still (the program's writes wait for a reader), as the bytes waiting on the master tell.
    waiting, still_since, deadline = -1, time.monotonic(), time.monotonic() + 30
    while time.monotonic() < deadline:
        now_waiting = struct.unpack("i", fcntl.ioctl(master, termios.FIONREAD, b"\0" * 4))[0]
        if now_waiting != waiting:
            waiting, still_since = now_waiting, time.monotonic()
        elif time.monotonic() - still_since > 1.0 and waiting > 1000:
            break
        time.sleep(0.05)
    check(f"the terminal's queue is full and unread ({waiting} bytes)", waiting > 1000)
    os.kill(pid, sig)
    status, took = wait_exit(pid, 10)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    check(f"{signame} with nobody reading ended the program within 2 s (took {took:.2f} s)",
          status is not None and took < 2.0)
    if status is not None:
        check(f"died by {signame} (status {status:#x})",
              os.WIFSIGNALED(status) and os.WTERMSIG(status) == sig)
    # The shell's modes are back on the terminal: echo and line editing.
    if status is not None:
        modes = termios.tcgetattr(master)
        check("the modes are restored (ICANON and ECHO on)",
              modes[3] & termios.ICANON != 0 and modes[3] & termios.ECHO != 0)


def huge():
    pid, master = start(65535, 65535)
    shown = read_until(master, b"MAIN", 30)
    check("a 65535 x 65535 terminal shows the menu", shown)
    check("the size is said", read_until(master, b"drawn on 1000 x 500", 10))
    try:
        with open(f"/proc/{pid}/status") as status_file:
            peak_kb = int(next(l for l in status_file if l.startswith("VmHWM:")).split()[1])
    except (OSError, StopIteration):
        peak_kb = -1
    check(f"its memory stays small (peak {peak_kb} kB)", 0 < peak_kb < 500 * 1024)
    os.write(master, b"4")
    drain_until = time.monotonic() + 30
    status = None
    while time.monotonic() < drain_until:
        drain(master, 0.2)
        done, got = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            status = got
            break
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    check(f"then status 0 (status {status})",
          status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0)


def silent_server(path):
    """A sound server that takes every connection and then says nothing, ever; the connections
    it holds."""
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(path)
    server.listen(8)
    held = []

    def accept():
        while True:
            try:
                held.append(server.accept()[0])
            except OSError:
                return

    threading.Thread(target=accept, daemon=True).start()
    return held


def end_on_key(pid, master, key, handled_within, ended_within):
    """Types key (one that ends the program: "bye!!" on the screen), then waits for the end; the
    seconds until it was seen handled and until the process ended (None for never), and the
    status."""
    typed = time.monotonic()
    os.write(master, key)
    handled = ended = status = None
    deadline = typed + 20
    while time.monotonic() < deadline and status is None:
        read_until(master, b"bye!!", 0.02)
        if handled is None and b"bye!!" in seen:
            handled = time.monotonic() - typed
        done, got_status = os.waitpid(pid, os.WNOHANG)
        if done == pid:
            status, ended = got_status, time.monotonic() - typed
    drain(master, 0.3)
    if handled is None and b"bye!!" in seen:
        handled = ended
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    shown = lambda t: "never" if t is None else f"{t:.2f} s"
    check(f"the key handled within {handled_within} s (took {shown(handled)})",
          handled is not None and handled < handled_within)
    check(f"the program ended within {ended_within} s of the key (took {shown(ended)})",
          ended is not None and ended < ended_within)
    check(f"status 0 at the end (status {status})",
          status is not None and os.WIFEXITED(status) and os.WEXITSTATUS(status) == 0)


def silent(path, late):
    # PULSE_SERVER at a server that never answers: the sound is looked for meanwhile, for 2 s.
    held = silent_server(path)
    started = time.monotonic()
    pid, master = start(100, 32, {"PULSE_SERVER": "unix:" + path}, args=())
    if not late:
        # A key at once, before the menu shows and long before the sound gives up: typed ahead,
        # it is read as soon as the program asks for a key, and the end does not wait for the
        # sound server either.
        while time.monotonic() < started + 0.25:
            drain(master, 0.02)
        check("the sound server was reached", len(held) > 0)
        end_on_key(pid, master, b"4", 0.5, 1.0)
        said = bytes(seen).count(b"did not answer")
        check(f"nothing said of the sound, which had not run out of time ({said} times)", said == 0)
        return
    shown = read_until(master, b"MAIN", 30)
    took = time.monotonic() - started
    check(f"the menu within 1 s with a silent sound server (took {took:.2f} s)", shown and took < 1)
    check("the sound server was reached", len(held) > 0)
    # Once the sound has run out of time (2 s), the program goes on silently, saying so once.
    while time.monotonic() < started + 2.5:
        drain(master, 0.05)
    end_on_key(pid, master, b"4", 0.5, 1.0)
    said = bytes(seen).count(b"did not answer")
    check(f"the silence said once ({said} times)", said == 1)


def stuck(path):
    # SDL's ALSA driver asked for, and ALSA's plugin for the sound server reaching a server that
    # never answers: the library waits with no deadline of its own (about 30 s). The program
    # goes on silently at 2 s and ends at once when asked, the sound's thread still waiting.
    held = silent_server(path)
    started = time.monotonic()
    pid, master = start(100, 32, {"PULSE_SERVER": "unix:" + path, "SDL_AUDIODRIVER": "alsa"},
                        args=())
    check("the menu within 1 s", read_until(master, b"MAIN", 30) and
          time.monotonic() - started < 1)
    while time.monotonic() < started + 2.5:
        drain(master, 0.05)
    check(f"the sound server was reached ({len(held)} connections)", len(held) > 0)
    end_on_key(pid, master, b"4", 0.5, 1.0)
    said = bytes(seen).count(b"the sound device (sdl) did not answer")
    check(f"the silence said once ({said} times)", said == 1)


if case == "unread":
    unread(sys.argv[3])
elif case == "huge":
    huge()
elif case == "silent":
    silent(sys.argv[3], late=False)
elif case == "silent_late":
    silent(sys.argv[3], late=True)
elif case == "stuck":
    stuck(sys.argv[3])
else:
    sys.exit("unknown case " + case)
sys.exit(1 if failures else 0)
