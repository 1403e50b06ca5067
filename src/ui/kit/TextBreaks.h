// Line breaks for Japanese text in wrapping labels and painted paragraphs. Qt breaks lines by
// the Unicode line-breaking rules (UAX #14), where every katakana letter is an ideograph that a
// line may end after, so a katakana word ("ダウンロード") can be split across two lines, and
// the last line of a paragraph can hold a single character. The locale changes none of this
// for Japanese. Here the text handed to a layout gets a WORD JOINER (U+2060) at each place
// where Qt would break inside a katakana word or between the paragraph's last two characters;
// a katakana compound written without a separator may still break between its words. A joined
// piece wider than the line is left as Qt would break it, so nothing overflows.
// Only the string given to a layout carries the joiners: labels keep the text they were given.
#pragma once

#include <QString>
#include <QStringView>

class QFont;

namespace ui::textbreaks {

inline constexpr char16_t kWordJoiner = u'\u2060';

// The text holds kana, so it is Japanese and the rules below apply; other text is untouched.
bool isJapanese(QStringView text);

// `text` as a word-wrapping layout `width` pixels wide in `font` should get it. Text that is
// not Japanese, and any text for a width of 0 or less, comes back unchanged.
QString forLayout(const QString& text, const QFont& font, qreal width);

// `text` without word joiners: what a line or a copied piece of a laid-out text reads as.
QString withoutJoiners(QString text);

}  // namespace ui::textbreaks
