#!/usr/bin/env python3
"""The moc cache against a stand-in moc that counts its runs: a second run is served, another
clone is served with its own paths, a changed header that moc read runs moc again, and a failure
is passed on and never kept."""

import os
import subprocess
import sys
import tempfile
import unittest

WRAPPER = os.path.abspath(sys.argv.pop(1))

FAKE_MOC = r'''#!/usr/bin/env python3
import os, re, sys
args = sys.argv[1:]
with open(os.environ["FAKE_MOC_RUNS"], "a") as f:
    f.write("run\n")
out = args[args.index("-o") + 1]
src = [a for a in args if not a.startswith("-") and a != out][-1]
text = open(src).read()
if "BROKEN" in text:
    sys.stderr.write("moc: parse error\n")
    sys.exit(1)
deps = [src]
body = "// moc of " + os.path.basename(src) + "\n"
body += '#include "' + os.path.relpath(src, os.path.dirname(out)) + '"\n'
for name in re.findall(r'#include "([^"]+)"', text):
    path = os.path.join(os.path.dirname(src), name)
    deps.append(path)
    body += "// sees " + open(path).read().strip() + "\n"
open(out, "w").write(body)
open(out + ".d", "w").write(out + ": " + " \\\n  ".join(deps) + "\n")
sys.stderr.write("note: made\n")
'''


class MocCacheTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.moc = os.path.join(self.root, "moc")
        with open(self.moc, "w") as f:
            f.write(FAKE_MOC)
        os.chmod(self.moc, 0o755)
        self.runs = os.path.join(self.root, "runs")
        open(self.runs, "w").close()
        self.env = dict(os.environ, FAKE_MOC_RUNS=self.runs, ORVALO_MOC_CACHE_DIR=os.path.join(self.root, "cache"))
        self.env.pop("CCACHE_DISABLE", None)
        self.env.pop("ORVALO_MOC_CACHE", None)

    def tearDown(self):
        self.tmp.cleanup()

    def clone(self, name, widget="class Widget", base="class Base"):
        src = os.path.join(self.root, name)
        os.makedirs(os.path.join(src, "build", "gen"), exist_ok=True)
        with open(os.path.join(src, "Widget.h"), "w") as f:
            f.write('#include "Base.h"\n' + widget + "\n")
        with open(os.path.join(src, "Base.h"), "w") as f:
            f.write(base + "\n")
        return src

    def moc_run(self, src, env=None, build=None):
        build = build or os.path.join(src, "build")
        out = os.path.join(build, "gen", "moc_Widget.cpp")
        result = subprocess.run(
            [sys.executable, WRAPPER, self.moc, src, build, "-I" + src, "-o", out,
             "--output-dep-file", os.path.join(src, "Widget.h")],
            cwd=build, env=env or self.env, capture_output=True, text=True)
        code = deps = None
        if os.path.exists(out):
            with open(out) as f:
                code = f.read()
        if os.path.exists(out + ".d"):
            with open(out + ".d") as f:
                deps = f.read()
        if os.path.exists(out):
            os.unlink(out)
        if os.path.exists(out + ".d"):
            os.unlink(out + ".d")
        return result, code, deps

    def run_count(self):
        with open(self.runs) as f:
            return len(f.read().splitlines())

    def test_served_again_and_in_another_clone_with_its_own_paths(self):
        a = self.clone("a")
        first, code, deps = self.moc_run(a)
        self.assertEqual(first.returncode, 0)
        self.assertEqual(self.run_count(), 1)
        again, code2, deps2 = self.moc_run(a)
        self.assertEqual((again.returncode, code2, deps2), (0, code, deps))
        self.assertIn("note: made", again.stderr)
        self.assertEqual(self.run_count(), 1)

        b = self.clone("b")
        other, code3, deps3 = self.moc_run(b)
        self.assertEqual(self.run_count(), 1)
        self.assertEqual(code3, code)
        self.assertEqual(deps3, deps.replace(a + "/", b + "/"))
        self.assertNotIn(a + "/", deps3)

    def test_a_build_folder_elsewhere_gets_moc_output_that_finds_its_header(self):
        a = self.clone("a")
        self.moc_run(a)
        self.assertEqual(self.run_count(), 1)
        c = self.clone("c")
        build = os.path.join(self.root, "elsewhere", "c-build")
        os.makedirs(os.path.join(build, "gen"))
        result, code, _ = self.moc_run(c, build=build)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(self.run_count(), 2, "another layout is another output")
        included = code.split('#include "')[1].split('"')[0]
        self.assertTrue(os.path.exists(os.path.join(build, "gen", included)), included)

    def test_a_changed_header_that_moc_read_runs_moc_again(self):
        a = self.clone("a")
        self.moc_run(a)
        with open(os.path.join(a, "Base.h"), "w") as f:
            f.write("class Base2\n")
        _, code, _ = self.moc_run(a)
        self.assertEqual(self.run_count(), 2)
        self.assertIn("sees class Base2", code)
        with open(os.path.join(a, "Widget.h"), "a") as f:
            f.write("// more\n")
        self.moc_run(a)
        self.assertEqual(self.run_count(), 3)
        os.unlink(os.path.join(a, "Base.h"))
        with open(os.path.join(a, "Widget.h"), "w") as f:
            f.write("class Widget\n")
        _, code, _ = self.moc_run(a)
        self.assertEqual(self.run_count(), 4)
        self.assertNotIn("sees", code)

    def test_a_failure_is_passed_on_and_not_kept(self):
        a = self.clone("a", widget="BROKEN")
        for expected_runs in (1, 2):
            result, code, _ = self.moc_run(a)
            self.assertEqual(result.returncode, 1)
            self.assertIn("parse error", result.stderr)
            self.assertIsNone(code)
            self.assertEqual(self.run_count(), expected_runs)

    def test_off_when_the_compiler_cache_is(self):
        a = self.clone("a")
        env = dict(self.env, CCACHE_DISABLE="1")
        self.moc_run(a, env)
        self.moc_run(a, env)
        self.assertEqual(self.run_count(), 2)
        self.assertFalse(os.path.exists(os.path.join(self.root, "cache")))


if __name__ == "__main__":
    unittest.main()
