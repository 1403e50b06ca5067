#!/usr/bin/env python3
"""Runs moc through a cache, as the compiler cache does for the compiler.

moc reads a few hundred headers for each class it is given and takes seconds of a core for it; a
fresh clone ran it again for every header although nothing had changed. The output is kept under a
key made of moc itself, its arguments, the header and every file moc read the last time; any
change to any of them runs moc again. Paths of the clone are stored relative to it, so one clone's
output serves another whose build folder lies in the same place beside its sources.

    moc-cache.py MOC SOURCE_DIR BINARY_DIR moc-arguments...

The cache is off when ORVALO_MOC_CACHE=0 or CCACHE_DISABLE is set (a run that measures an empty
cache); it lives in ORVALO_MOC_CACHE_DIR, else $XDG_CACHE_HOME/orvalo/moc (~/.cache/orvalo/moc).
"""

import os
import subprocess
import sys

from buildcache import Roots, cache_root, deps_digest, digest, file_digest, parse_dep_file, read, tool_identity, write_atomically

FORMAT = b"orvalo-moc-cache 1"


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: moc-cache.py MOC SOURCE_DIR BINARY_DIR ARGS...\n")
        return 2
    moc, source, binary, args = argv[0], argv[1], argv[2], argv[3:]
    run = [moc] + args
    if os.environ.get("ORVALO_MOC_CACHE") == "0" or os.environ.get("CCACHE_DISABLE"):
        return subprocess.call(run)

    output = None
    includes = []
    inputs = []
    dep_file = False
    i = 0
    while i < len(args):
        arg = args[i]
        if arg == "-o" and i + 1 < len(args):
            output = args[i + 1]
            i += 2
            continue
        if arg == "--include" and i + 1 < len(args):
            includes.append(args[i + 1])
            i += 2
            continue
        if arg == "--output-dep-file":
            dep_file = True
        elif arg.startswith("--dep-file-path") or arg.startswith("--dep-file-rule-name") or arg == "-E":
            # Forms this cache does not model: moc runs as it is.
            return subprocess.call(run)
        elif not arg.startswith("-"):
            inputs.append(arg)
        i += 1
    if output is None or len(inputs) != 1 or not dep_file:
        return subprocess.call(run)

    roots = Roots(source, binary)
    cache = cache_root("moc")
    try:
        tool = tool_identity(moc)
        # moc includes the header by its path from the output: the build folder's place beside
        # the sources is part of what it writes.
        layout = os.path.relpath(os.path.realpath(binary), os.path.realpath(source))
        first = digest(FORMAT, *tool, layout, *[roots.strip(a) for a in args], file_digest(inputs[0]),
                       *[file_digest(f) for f in includes])
    except OSError:
        return subprocess.call(run)
    manifest_path = os.path.join(cache, "m", first[:2], first)
    dep_path = output + ".d"

    # A hit: the files moc read last time are all unchanged.
    manifest = read(manifest_path)
    if manifest is not None:
        deps = manifest.decode(errors="replace").splitlines()
        try:
            second = deps_digest(first, deps, roots)
        except OSError:
            second = None
        if second is not None:
            entry = os.path.join(cache, "o", second[:2], second)
            code = read(entry + ".cpp")
            deps_text = read(entry + ".d")
            notes = read(entry + ".err")
            if code is not None and deps_text is not None:
                os.makedirs(os.path.dirname(os.path.abspath(output)), exist_ok=True)
                write_atomically(output, code)
                write_atomically(dep_path, roots.restore(deps_text.decode()).encode())
                if notes:
                    sys.stderr.buffer.write(notes)
                return 0

    result = subprocess.run(run, stderr=subprocess.PIPE)
    sys.stderr.buffer.write(result.stderr)
    if result.returncode != 0:
        return result.returncode
    try:
        deps_text = read(dep_path)
        code = read(output)
        if deps_text is None or code is None:
            return 0
        files = parse_dep_file(deps_text.decode())
        if files is None:
            return 0
        deps = []
        for f in files:
            path = f if os.path.isabs(f) else os.path.join(os.getcwd(), f)
            deps.append(roots.strip(os.path.normpath(path)))
        second = deps_digest(first, deps, roots)
        entry = os.path.join(cache, "o", second[:2], second)
        write_atomically(entry + ".cpp", code)
        write_atomically(entry + ".d", roots.strip(deps_text.decode()).encode())
        write_atomically(entry + ".err", result.stderr)
        write_atomically(manifest_path, "\n".join(deps).encode() + b"\n")
    except OSError as error:
        # The output stands; only the cache missed out.
        sys.stderr.write("moc-cache: not kept: %s\n" % error)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
