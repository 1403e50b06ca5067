#!/usr/bin/env python3
"""The precompiled header cache against a stand-in compiler that counts its runs: a second run and
another clone are served the same bytes, a changed file the compiler read or a changed flag
compiles again, a failure is passed on and never kept, and the cache keeps within its size."""

import os
import subprocess
import sys
import tempfile
import unittest

WRAPPER = os.path.abspath(sys.argv.pop(1))

FAKE_COMPILER = r'''#!/usr/bin/env python3
import os, re, sys
args = sys.argv[1:]
with open(os.environ["FAKE_CXX_RUNS"], "a") as f:
    f.write("run\n")
assert os.getcwd() == "/" and args[args.index("-o") + 1] == "-"
text = sys.stdin.read()
if "BROKEN" in text:
    sys.stderr.write("error: broken header\n")
    sys.exit(1)
deps = []
out = "pch " + " ".join(a for a in args if a.startswith("-D")) + "\n"
for path in re.findall(r'#include "([^"]+)"', text):
    deps.append(path)
    out += open(path).read()
sys.stdout.write(out + text)
if "-MF" in args:
    open(args[args.index("-MF") + 1], "w").write("pch: " + " \\\n  ".join(deps) + "\n")
'''


class PchCacheTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.cxx = os.path.join(self.root, "cxx")
        with open(self.cxx, "w") as f:
            f.write(FAKE_COMPILER)
        os.chmod(self.cxx, 0o755)
        self.runs = os.path.join(self.root, "runs")
        open(self.runs, "w").close()
        self.system = os.path.join(self.root, "system.h")
        self.write(self.system, "system v1\n")
        self.cache = os.path.join(self.root, "cache")
        self.env = dict(os.environ, FAKE_CXX_RUNS=self.runs, ORVALO_PCH_CACHE_DIR=self.cache)
        for name in ("CCACHE_DISABLE", "ORVALO_PCH_CACHE", "ORVALO_PCH_CACHE_MB"):
            self.env.pop(name, None)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, text):
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write(text)

    def clone(self, name, header=None):
        src = os.path.join(self.root, name)
        self.write(os.path.join(src, "pch", "std.h"), header or '#include "%s"\n' % self.system)
        return src

    def make(self, src, flags=("-DONE",), env=None):
        out = os.path.join(src, "build", "std.pch")
        os.makedirs(os.path.dirname(out), exist_ok=True)
        if os.path.exists(out):
            os.unlink(out)
        result = subprocess.run([sys.executable, WRAPPER, out, self.cxx, *flags, "--",
                                 os.path.join(src, "pch", "std.h")],
                                env=env or self.env, capture_output=True, text=True)
        pch = None
        if os.path.exists(out):
            with open(out) as f:
                pch = f.read()
        self.assertFalse(os.path.exists(out + ".part"))
        return result, pch

    def run_count(self):
        with open(self.runs) as f:
            return len(f.read().splitlines())

    def test_served_again_and_in_another_clone(self):
        a = self.clone("a")
        result, pch = self.make(a)
        self.assertEqual((result.returncode, self.run_count()), (0, 1))
        self.assertIn("system v1", pch)
        for src in (a, self.clone("b")):
            result, again = self.make(src)
            self.assertEqual((result.returncode, again), (0, pch))
        self.assertEqual(self.run_count(), 1)

    def test_changed_inputs_compile_again(self):
        a = self.clone("a")
        self.make(a)
        changes = [
            lambda: self.write(self.system, "system v2\n"),
            lambda: self.write(os.path.join(a, "pch", "std.h"), '#include "%s"\n// more\n' % self.system),
        ]
        for runs, change in enumerate(changes, start=2):
            change()
            _, pch = self.make(a)
            self.assertEqual(self.run_count(), runs)
        self.assertIn("system v2", pch)
        self.assertIn("// more", pch)
        _, pch = self.make(a, flags=("-DTWO",))
        self.assertEqual(self.run_count(), 4)
        self.assertTrue(pch.startswith("pch -DTWO"))

    def test_a_failure_is_passed_on_and_not_kept(self):
        a = self.clone("a", header="BROKEN\n")
        for runs in (1, 2):
            result, pch = self.make(a)
            self.assertEqual(result.returncode, 1)
            self.assertIn("broken header", result.stderr)
            self.assertIsNone(pch)
            self.assertEqual(self.run_count(), runs)

    def test_off_when_the_compiler_cache_is(self):
        a = self.clone("a")
        env = dict(self.env, CCACHE_DISABLE="1")
        for _ in range(2):
            result, pch = self.make(a, env=env)
            self.assertEqual(result.returncode, 0)
            self.assertIn("system v1", pch)
        self.assertEqual(self.run_count(), 2)
        self.assertFalse(os.path.exists(self.cache))

    def test_the_least_recently_used_header_goes_beyond_the_size(self):
        env = dict(self.env, ORVALO_PCH_CACHE_MB="0")
        a = self.clone("a")
        self.make(a, env=env)
        self.make(a, flags=("-DTWO",), env=env)
        self.make(a, flags=("-DTWO",), env=env)
        self.assertEqual(self.run_count(), 2)
        _, pch = self.make(a, env=env)
        self.assertEqual(self.run_count(), 3)
        self.assertIn("system v1", pch)


if __name__ == "__main__":
    unittest.main()
