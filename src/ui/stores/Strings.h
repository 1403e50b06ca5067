// Localised texts for the screens: a key's text from the string tables, and formats whose
// printf-style specifiers ("%@", "%d", "%ld", "%lu", "%zd", "%tu", "%1$@" ...) take their
// arguments in one pass, so an argument is never read as a format (a title holding "%@" or
// "%1" shows as written).
#pragma once

#include <QString>
#include <QStringList>

namespace ui {

class Strings {
 public:
  static QString ids(const char* key, const char* table = "Localizable");
  // Fills `format`'s specifiers in order (or by their n$ position) from `args`; "%%" gives
  // "%"; a specifier without an argument stays as written.
  static QString format(const QString& format, const QStringList& args);
  // ids() then format().
  static QString formatIds(const char* key, const QStringList& args, const char* table = "Localizable");
};

}  // namespace ui
