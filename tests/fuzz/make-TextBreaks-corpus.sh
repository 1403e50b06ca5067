#!/usr/bin/env bash
# Makes the seed corpus of the TextBreaks fuzz target: two bytes of width (little-endian pixels)
# and UTF-16LE text: Japanese paragraphs with katakana words and compounds, half-width katakana,
# several paragraphs, a combining voicing mark, a lone surrogate, joiners already in the text and
# English.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/corpus/TextBreaks"
mkdir -p "$out"
python3 - "$out" <<'PY'
import struct, sys
out = sys.argv[1]
def write(name, width, text=None, raw=b""):
    with open(f"{out}/{name}", "wb") as f:
        f.write(struct.pack("<H", width) + (text.encode("utf-16-le", "surrogatepass") if text else b"") + raw)
write("download.bin", 97, "ファイルをダウンロードしてライブラリに追加します。")
write("compound.bin", 112, "ネットワークプレーヤーを選ぶと、そのプレーヤーで再生できます。")
write("narrow.bin", 20, "ハイレゾリューションオーディオプレーヤーで聴く")
write("half-width.bin", 60, "ﾀﾞｳﾝﾛｰﾄﾞ中のﾌｧｲﾙは再生できません")
write("paragraphs.bin", 90, "接続できません。\nWi-Fiの設定を確認して\r\nもう一度\u2028お試し\u2029ください。 ")
write("marks.bin", 45, "カ\u3099キ\u309aク゛ー・ー。」")
write("surrogates.bin", 30, "曲\ud83c\udfb5です\ud800ア")
write("joiners.bin", 50, "ダ\u2060ウ\u2060ンロード\u2060。")
write("english.bin", 60, "Download the files and add them to the library.")
write("odd-length.bin", 40, "ライブラリ", b"\x41")
PY
