#!/usr/bin/env bash
# Makes the seed corpus of the HttpResponseHeader fuzz target: response headers as a ranged
# download meets them (whole file, partial content, unsatisfiable range, a redirect chain,
# HTTP/2) and a few damaged ones.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/HttpResponseHeader"
mkdir -p "$out"
printf 'HTTP/1.1 200 OK\r\nContent-Type: audio/flac\r\nContent-Length: 3000000\r\n\r\n' > "$out/whole.txt"
printf 'HTTP/1.1 206 Partial Content\r\nContent-Range: bytes 1500000-2999999/3000000\r\nContent-Length: 1500000\r\n\r\n' > "$out/partial.txt"
printf 'HTTP/1.1 206 Partial Content\r\ncontent-range: bytes 0-99/*\r\n\r\n' > "$out/partial_unknown_total.txt"
printf 'HTTP/1.1 416 Range Not Satisfiable\r\nContent-Range: bytes */1000\r\n\r\n' > "$out/unsatisfiable.txt"
printf 'HTTP/1.1 302 Found\r\nLocation: /b.flac\r\nContent-Length: 0\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n' > "$out/redirect_chain.txt"
printf 'HTTP/2 200\r\ncontent-length: 7\r\n\r\n' > "$out/http2.txt"
printf 'HTTP/1.1 206 x\r\nContent-Range: bytes 9-5/100\r\nContent-Length: 99999999999999999999999\r\nContent-Range: bytes 0-100/100\r\n\r\n' > "$out/damaged.txt"
printf 'HTTP/1.1 20\r\nContent-Range:bytes -/\r\n:\r\n\r\n' > "$out/truncated.txt"
