// Line breaks for Japanese text in wrapping labels and painted paragraphs. Qt breaks lines by
// the Unicode line-breaking rules (UAX #14), where every katakana letter is an ideograph that a
// line may end after, so a katakana word ("ダウンロード") can be split across two lines, and
// the last line of a paragraph can hold a single character. The locale changes none of this
// for Japanese. Here the text handed to a layout gets a WORD JOINER (U+2060) at each place
// where Qt would break inside a katakana word or between the paragraph's last two characters;
// a katakana compound written without a separator may still break between its words. A joined
// piece wider than the line is left as Qt would break it, so nothing overflows.
// Only the string given to a layout carries the joiners: labels keep the text they were given.
// Words of any language wider than the line (paths, file names) get places to break too.
#pragma once

#include <QString>
#include <QStringView>

class QFont;

namespace ui::textbreaks {

inline constexpr char16_t kWordJoiner = u'\u2060';
// Where a layout may end a line inside a word (ZERO WIDTH SPACE).
inline constexpr char16_t kBreakHere = u'\u200B';

// The text holds kana, so it is Japanese and the rules below apply; other text is untouched.
bool isJapanese(QStringView text);

// `text` as a word-wrapping layout `width` pixels wide in `font` should get it. Text that is
// not Japanese, and any text for a width of 0 or less, comes back unchanged.
QString forLayout(const QString& text, const QFont& font, qreal width);

// `text` without word joiners and inserted breaks: what a line or a copied piece of a
// laid-out text reads as.
QString withoutJoiners(QString text);

// `text` with places to break inside every word (a path, a file name, an address) wider than
// `width` in `font`: after its separators (/ . - _ and the like) first, then wherever a part
// still fills the line, so no line runs past the edge. Other text comes back unchanged.
QString breakingLongWords(const QString& text, const QFont& font, qreal width);
// Whether a word of `text` (a run a line cannot break inside) is wider than `width`.
bool hasWordWiderThan(const QString& text, const QFont& font, qreal width);

}  // namespace ui::textbreaks
