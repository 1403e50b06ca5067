// Localised texts for the screens: a key's text from the string tables, and formats whose
// printf-style specifiers ("%@", "%d", "%ld", "%lu", "%zd", "%tu", "%1$@" ...) take their
// arguments in one pass, so an argument is never read as a format (a title holding "%@" or
// "%1" shows as written).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace ui {

class Strings {
 public:
  static QString ids(const char* key, const char* table = "Localizable");
  // Fills `format`'s specifiers in order (or by their n$ position) from `args`; "%%" gives
  // "%"; a specifier without an argument stays as written.
  static QString format(const QString& format, const QStringList& args);
  // ids() then format().
  static QString formatIds(const char* key, const QStringList& args, const char* table = "Localizable");

  // A name (a playlist's, a song's) as a button or menu entry shows it: "&" doubled, so Qt never
  // takes it for a shortcut mnemonic ("Lo-Fi & Chill" would lose its "&" and underline " ").
  static QString literal(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

  // Plural forms live in the tables, not in code: for counts in a text the table may hold
  // "KEY#one" (one count) or "KEY#one,other" (one per count, in order), each category "one"
  // for a count of 1 and "other" else (English; a language whose counts do not change the
  // words, such as Japanese, simply has no such keys). The key to read: the variant when the
  // table has it, else `key`.
  static std::string pluralKey(const char* key, std::initializer_list<uint64_t> counts,
                               const char* table = "Localizable");
  // formatIds() of pluralKey(), the counts as the first arguments, then `more`.
  static QString pluralIds(const char* key, std::initializer_list<uint64_t> counts, const QStringList& more = {},
                           const char* table = "Localizable");
};

}  // namespace ui
