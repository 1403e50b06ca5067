#!/usr/bin/env python3
"""Makes a precompiled header through a cache of its own (the compiler cache takes no header read
from standard input).

A header of the standard library, Qt and GoogleTest takes four to six seconds of a core, and every
object of its kind waits for it: a fresh clone made all six again although nothing had changed. The
header is kept under a key made of the compiler, its flags, the headers given and every file the
compiler read the last time; any change to any of them compiles it again. The headers are read from
standard input in the root folder, so the result names no folder of the clone and one clone's
header serves another.

    pch-cache.py OUTPUT COMPILER FLAGS... -- HEADER...

The cache is off when ORVALO_PCH_CACHE=0 or CCACHE_DISABLE is set (a run that measures an empty
cache); it lives in ORVALO_PCH_CACHE_DIR, else $XDG_CACHE_HOME/orvalo/pch (~/.cache/orvalo/pch),
and keeps its newest headers up to ORVALO_PCH_CACHE_MB megabytes (2048).
"""

import os
import shutil
import subprocess
import sys
import tempfile

from buildcache import cache_root, deps_digest, digest, file_digest, parse_dep_file, read, tool_identity, write_atomically

FORMAT = b"orvalo-pch-cache 1"


class NoRoots:
    """Nothing of the clone is in what the compiler reads here: paths stay as they are."""

    def strip(self, text):
        return text

    def restore(self, text):
        return text


def compile_header(compiler, flags, headers, output, dep_file=None):
    """The compiler's status; the header is in OUTPUT only when it succeeded."""
    source = b"".join(read(h) or b"" for h in headers)
    part = output + ".part"
    # Written to standard output: a header written to a file keeps that file's folder.
    run = [compiler] + flags + ["-x", "c++-header", "-", "-o", "-"]
    if dep_file:
        run += ["-MD", "-MF", dep_file, "-MT", "pch"]
    with open(part, "wb") as out:
        result = subprocess.run(run, input=source, stdout=out, cwd="/")
    if result.returncode != 0:
        if os.path.exists(part):
            os.unlink(part)
        return result.returncode
    os.replace(part, output)
    return 0


def trim(cache, limit, keep):
    """Drops the least recently used headers beyond LIMIT bytes, never KEEP (the one just made)."""
    entries = []
    for folder, _, files in os.walk(os.path.join(cache, "o")):
        for name in files:
            path = os.path.join(folder, name)
            try:
                st = os.stat(path)
            except OSError:
                continue
            entries.append((st.st_mtime_ns, st.st_size, path))
    total = sum(size for _, size, _ in entries)
    for _, size, path in sorted(entries):
        if total <= limit:
            break
        if path == keep:
            continue
        try:
            os.unlink(path)
            total -= size
        except OSError:
            pass


def main(argv):
    if len(argv) < 4 or "--" not in argv:
        sys.stderr.write("usage: pch-cache.py OUTPUT COMPILER FLAGS... -- HEADER...\n")
        return 2
    split = argv.index("--")
    output, compiler, flags, headers = argv[0], argv[1], argv[2:split], argv[split + 1:]
    output = os.path.abspath(output)
    if os.environ.get("ORVALO_PCH_CACHE") == "0" or os.environ.get("CCACHE_DISABLE"):
        return compile_header(compiler, flags, headers, output)

    cache = cache_root("pch")
    roots = NoRoots()
    try:
        limit = int(os.environ.get("ORVALO_PCH_CACHE_MB") or 2048) << 20
        first = digest(FORMAT, *tool_identity(shutil.which(compiler) or compiler), *flags,
                       *[file_digest(h) for h in headers])
    except (OSError, ValueError):
        return compile_header(compiler, flags, headers, output)
    manifest_path = os.path.join(cache, "m", first[:2], first)

    # A hit: the files the compiler read last time are all unchanged.
    manifest = read(manifest_path)
    if manifest is not None:
        try:
            second = deps_digest(first, manifest.decode(errors="replace").splitlines(), roots)
            entry = os.path.join(cache, "o", second[:2], second + ".pch")
            part = output + ".part"
            shutil.copyfile(entry, part)
            os.replace(part, output)
            os.utime(entry)
            return 0
        except OSError:
            pass

    with tempfile.TemporaryDirectory() as temp:
        dep_file = os.path.join(temp, "pch.d")
        status = compile_header(compiler, flags, headers, output, dep_file)
        if status != 0:
            return status
        try:
            deps_text = read(dep_file)
            files = parse_dep_file(deps_text.decode()) if deps_text is not None else None
            if files is None:
                return 0
            deps = sorted({os.path.normpath(f) for f in files if os.path.isabs(f)})
            second = deps_digest(first, deps, roots)
            entry = os.path.join(cache, "o", second[:2], second + ".pch")
            os.makedirs(os.path.dirname(entry), exist_ok=True)
            fd, part = tempfile.mkstemp(dir=os.path.dirname(entry), prefix=".part-")
            os.close(fd)
            shutil.copyfile(output, part)
            os.chmod(part, 0o644)
            os.replace(part, entry)
            write_atomically(manifest_path, "\n".join(deps).encode() + b"\n")
            trim(cache, limit, entry)
        except OSError as error:
            # The header stands; only the cache missed out.
            sys.stderr.write("pch-cache: not kept: %s\n" % error)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
