#!/usr/bin/env bash
# Makes the seed corpus of the M3UPlaylist fuzz target: our own form, extended M3U with tags,
# a byte-order mark with CR LF line ends, absolute paths and file URLs, parent paths, a name
# line repeated, non-UTF-8 bytes, and a NUL.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/M3UPlaylist"
mkdir -p "$out"
printf '#PLAYLIST:a:b\nMusic/Album/01 Track.flac\nM\xc3\xbasica/\xc3\x91and\xc3\xba/02.dsf\n' > "$out/own.m3u"
printf '#EXTM3U\n#PLAYLIST:Ext\n#EXTINF:215,Someone - Song\nMusic/x.flac\n#EXTINF:-1,Stream\nhttp://host/stream\n' > "$out/extended.m3u"
printf '\xef\xbb\xbf#PLAYLIST:Win\r\nMusic\\x.flac\r\nMusic/y.flac\r\n' > "$out/bom-crlf.m3u"
printf '#PLAYLIST:Abs\n/home/someone/Documents/Music/x.flac\nfile:///home/someone/Documents/Space%%20Name/a%%23b.flac\nfile://host/x\nFILE://localhost/home/someone/Documents/./a/../b\n' > "$out/absolute.m3u"
printf '#PLAYLIST:Up\n../../etc/passwd\nMusic/../../x\n/etc/shadow\n./#PLAYLIST:odd\n#1 Hits/d.flac\n' > "$out/parent.m3u"
printf '#PLAYLIST:first\nx\n#PLAYLIST:se#PLAYLIST:cond\n\n\ny' > "$out/names.m3u"
printf '#PLAYLIST:L1\nM\xfasica/x.flac\na\rb\nend\r\r\n' > "$out/bytes.m3u"
printf '#PLAYLIST:N\nMusic/x\0.flac\n' > "$out/nul.m3u"
