"""What the build's output caches (moc-cache.py, pch-cache.py) share: keys, the clone's roots,
atomic writes and dependency files."""

import hashlib
import os
import re
import tempfile


def digest(*parts):
    h = hashlib.sha256()
    for part in parts:
        data = part if isinstance(part, bytes) else str(part).encode()
        h.update(len(data).to_bytes(8, "little"))
        h.update(data)
    return h.hexdigest()


def file_digest(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


class Roots:
    """The clone's own folders, written as placeholders in what the cache keeps."""

    def __init__(self, source, binary):
        # The longer first: a build folder inside the source folder is named by its own mark.
        self.pairs = sorted(
            [(os.path.realpath(binary), "@BIN@"), (os.path.realpath(source), "@SRC@")],
            key=lambda p: -len(p[0]))

    def strip(self, text):
        # A root ends where a path goes on or a word ends ("-I/clone" as well as "/clone/src").
        for root, mark in self.pairs:
            text = re.sub(re.escape(root) + r"(?=/|\s|$)", mark, text)
        return text

    def restore(self, text):
        for root, mark in self.pairs:
            text = text.replace(mark, root)
        return text


def write_atomically(path, data):
    folder = os.path.dirname(path)
    os.makedirs(folder, exist_ok=True)
    fd, temp = tempfile.mkstemp(dir=folder, prefix=".part-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        # As any file this user makes (mkstemp makes it private).
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(temp, 0o666 & ~mask)
        os.replace(temp, path)
    except BaseException:
        try:
            os.unlink(temp)
        except OSError:
            pass
        raise


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def parse_dep_file(text):
    """The files a make-style dependency file names after its first colon, or None where a path
    holds an escape this reader does not undo."""
    body = text.replace("\\\n", " ")
    _, sep, rest = body.partition(": ")
    if not sep or "\\" in rest or "$" in rest:
        return None
    return rest.split()


def cache_root(name):
    """ORVALO_<NAME>_CACHE_DIR, else $XDG_CACHE_HOME/orvalo/<name> (~/.cache/orvalo/<name>)."""
    return os.environ.get("ORVALO_%s_CACHE_DIR" % name.upper()) or os.path.join(
        os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache"), "orvalo", name)


def tool_identity(path):
    st = os.stat(path)
    return (os.path.realpath(path), st.st_size, st.st_mtime_ns)


def deps_digest(first, deps, roots):
    """The second key: the first and every file the tool read last time, as it is now."""
    return digest(first, *[d + "=" + file_digest(roots.restore(d)) for d in deps])
