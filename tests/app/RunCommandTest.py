#!/usr/bin/env python3
"""The run command started headless with a program built already, as a new user starts it on a
machine without a display: once the window is painted, the run ends however it is ended (a
SIGTERM or a SIGHUP to the run command itself, Ctrl+C in its terminal, a SIGINT to a run that a
script started in the background, the program quitting by itself, the program killed) and leaves
nothing it started behind: no player, no virtual X server, no auth file, no display lock. Its exit
status is the program's. A SIGTERM while it builds ends the build with it.
  RunCommandTest.py RUN PROGRAM [unittest arguments]"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

RUN = os.path.abspath(sys.argv.pop(1))
PROGRAM = os.path.abspath(sys.argv.pop(1))

# Generous: a sanitized program's first paint beside a whole test run, and its quit.
WINDOW_LIMIT = 300
END_LIMIT = 90


def process(pid):
    """(parent, start time, state) of a live process, or None."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            text = f.read()
    except OSError:
        return None
    fields = text[text.rindex(")") + 2:].split()
    return int(fields[1]), int(fields[19]), fields[0]


def descendants(root):
    """{pid: start time} of every process below `root`."""
    parents = {}
    for name in os.listdir("/proc"):
        if name.isdigit():
            info = process(int(name))
            if info:
                parents[int(name)] = info
    found, frontier = {}, [root]
    while frontier:
        parent = frontier.pop()
        for pid, (ppid, start, _) in parents.items():
            if ppid == parent and pid not in found:
                found[pid] = start
                frontier.append(pid)
    return found


def alive(pid, start):
    info = process(pid)
    return info is not None and info[1] == start and info[2] != "Z"


def executable(pid):
    try:
        return os.path.realpath(f"/proc/{pid}/exe")
    except OSError:
        return ""


def lock_of(display, server):
    """The display's lock when `server` holds it (another server may take the number after)."""
    path = f"/tmp/.X{display}-lock"
    try:
        with open(path) as f:
            return path if f.read().strip() == str(server) else None
    except OSError:
        return None


def wait_until(condition, limit):
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)  # looking again at processes and files, not a pace
    return True


class RunCommandTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.home = os.path.join(self.tmp, "home")
        self.runtime = os.path.join(self.tmp, "runtime")
        os.makedirs(self.home)
        os.makedirs(self.runtime, mode=0o700)
        self.left = {}
        self.names = {}
        self.display = None

    def tearDown(self):
        # What a failing run left is ended here, so that the next test starts clean.
        for pid, start in self.left.items():
            if alive(pid, start):
                os.kill(pid, signal.SIGKILL)
                wait_until(lambda: not alive(pid, start), 30)
                if os.path.basename(self.names.get(pid, "")) == "Xvfb" and lock_of(self.display, pid):
                    for path in (f"/tmp/.X{self.display}-lock", f"/tmp/.X11-unix/X{self.display}"):
                        if os.path.exists(path):
                            os.remove(path)
        shutil.rmtree(self.tmp, ignore_errors=True)

    def start(self, ignore_interrupt=False):
        env = {
            "PATH": os.environ["PATH"],
            "HOME": self.home,
            "XDG_RUNTIME_DIR": self.runtime,
            "LANG": "C.UTF-8",
            "ORVALO_STARTUP_TRACE": "1",
            "ORVALO_PROGRAM": PROGRAM,
            # No desktop bus: libdbus keeps a buffer the leak checker would report at the end.
            "DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent",
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        # A script's background job starts with SIGINT ignored (bash without job control).
        preexec = (lambda: signal.signal(signal.SIGINT, signal.SIG_IGN)) if ignore_interrupt else None
        run = subprocess.Popen([RUN], stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                               cwd=self.tmp, start_new_session=True, text=True, preexec_fn=preexec)
        self.painted = threading.Event()
        self.said = []

        def read(stream, painted):
            for line in stream:
                self.said.append(line.rstrip("\n"))
                if painted and line.startswith("orvalo: window-painted"):
                    self.painted.set()
                if line.startswith("run: no desktop here") and ":" in line:
                    self.display = line.split("virtual display :")[1].split()[0]

        self.readers = [threading.Thread(target=read, args=(run.stdout, True), daemon=True),
                        threading.Thread(target=read, args=(run.stderr, False), daemon=True)]
        for reader in self.readers:
            reader.start()
        return run

    def run_and_end(self, end, expected_status, ignore_interrupt=False):
        run = self.start(ignore_interrupt)
        self.assertTrue(wait_until(lambda: self.painted.is_set() or run.poll() is not None, WINDOW_LIMIT),
                        "no window painted within the limit")
        self.assertTrue(self.painted.is_set(), "the run ended before a window was painted:\n" + "\n".join(self.said))
        started = descendants(run.pid)
        self.names = {pid: executable(pid) for pid in started}
        self.left = dict(started)
        players = [pid for pid, path in self.names.items() if path == os.path.realpath(PROGRAM)]
        servers = [pid for pid, path in self.names.items() if os.path.basename(path) == "Xvfb"]
        self.assertEqual(len(players), 1, f"the player among {self.names}")
        self.assertEqual(len(servers), 1, f"the virtual X server among {self.names}")
        self.assertIsNotNone(self.display, "the run named no display:\n" + "\n".join(self.said))
        self.assertIsNotNone(lock_of(self.display, servers[0]), f"no lock of :{self.display}")
        self.assertTrue(any(name.startswith("orvalo-xvfb") for name in os.listdir(self.runtime)))

        end(run, players[0])

        def everything_ended():
            return (run.poll() is not None and not any(alive(pid, start) for pid, start in started.items())
                    and not any(name.startswith("orvalo-xvfb") for name in os.listdir(self.runtime))
                    and not lock_of(self.display, servers[0]))

        wait_until(everything_ended, END_LIMIT)
        left = [f"{pid} {self.names[pid]}" for pid, start in started.items() if alive(pid, start)]
        files = [name for name in os.listdir(self.runtime) if name.startswith("orvalo-xvfb")]
        if lock_of(self.display, servers[0]):
            files.append(lock_of(self.display, servers[0]))
        self.assertIsNotNone(run.poll(), "the run command is still running")
        self.assertEqual(left, [], "still running after the run ended")
        self.assertEqual(files, [], "left behind")
        self.assertEqual(run.returncode, expected_status, "the run's status:\n" + "\n".join(self.said[-40:]))

    def test_term(self):
        """A SIGTERM to the run command (timeout, kill, a launcher) quits the program cleanly."""
        self.run_and_end(lambda run, player: os.kill(run.pid, signal.SIGTERM), 0)

    def test_hup(self):
        """A SIGHUP to the run command (its terminal closed) quits the program cleanly."""
        self.run_and_end(lambda run, player: os.kill(run.pid, signal.SIGHUP), 0)

    def test_interrupt(self):
        """Ctrl+C in its terminal (a SIGINT to the whole foreground group): the program still has
        its display while it quits."""
        self.run_and_end(lambda run, player: os.killpg(run.pid, signal.SIGINT), 0)

    def test_background_interrupt(self):
        """A SIGINT to a run that a script started in the background (so with SIGINT ignored from
        its start) quits the program cleanly all the same."""
        self.run_and_end(lambda run, player: os.kill(run.pid, signal.SIGINT), 0, ignore_interrupt=True)

    def test_term_while_building(self):
        """A SIGTERM while the run builds ends the build too: none is left running on its own
        (writing the build tree beside the next run's). The run is a copy beside a stand-in
        install and a stand-in cmake whose build step runs until it is ended; nothing is built."""
        repo = os.path.join(self.tmp, "repo")
        tools = os.path.join(self.tmp, "bin")
        os.makedirs(os.path.join(repo, "scripts"))
        os.makedirs(tools)
        shutil.copy(RUN, os.path.join(repo, "scripts", "run"))
        mark = os.path.join(self.tmp, "build-step")
        stand_ins = {
            os.path.join(repo, "scripts", "install-deps"): "#!/bin/sh\nexit 0\n",
            # The build step notes its pid and a child of its own (a compiler), then waits.
            os.path.join(tools, "cmake"): "#!/bin/sh\ncase \" $* \" in *\" --build \"*)\n"
            f"  sleep 1000 & echo $$ $! > {mark}.tmp && mv {mark}.tmp {mark}; wait;;\nesac\nexit 0\n",
        }
        for path, text in stand_ins.items():
            with open(path, "w") as f:
                f.write(text)
            os.chmod(path, 0o755)
        env = {"PATH": tools + ":" + os.environ["PATH"], "HOME": self.home, "XDG_RUNTIME_DIR": self.runtime}
        run = subprocess.Popen(["bash", os.path.join(repo, "scripts", "run")], env=env, cwd=self.tmp,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        self.assertTrue(wait_until(lambda: os.path.exists(mark) or run.poll() is not None, END_LIMIT),
                        "the build step never started")
        with open(mark) as f:
            steps = [int(pid) for pid in f.read().split()]
        started = {pid: process(pid)[1] for pid in steps if process(pid)}
        self.left = dict(started)
        self.assertEqual(len(started), 2, "the build step and its compiler were running")
        os.kill(run.pid, signal.SIGTERM)
        wait_until(lambda: run.poll() is not None and not any(alive(p, s) for p, s in started.items()), END_LIMIT)
        self.assertEqual([pid for pid, start in started.items() if alive(pid, start)], [],
                         "the build went on after the run ended")
        self.assertEqual(run.poll(), 128 + signal.SIGTERM)

    def test_quit(self):
        """The program quitting by itself ends the run."""
        self.run_and_end(lambda run, player: os.kill(player, signal.SIGTERM), 0)

    def test_kill(self):
        """The program killed: the run ends too, with the program's status."""
        self.run_and_end(lambda run, player: os.kill(player, signal.SIGKILL), 128 + signal.SIGKILL)


if __name__ == "__main__":
    unittest.main()
