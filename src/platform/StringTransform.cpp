/*
 * Changes the script, width or case of UTF-8 strings. The kana and width conversions run through a
 * cached ICU transliterator and hand back their input unchanged if it cannot be built;
 * upper-casing uses ICU's case mapping directly, and ASCII lower-casing works on bytes without
 * ICU.
 */
#include "platform/StringTransform.h"

#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <memory>

namespace platform::StringTransform {
namespace {

// Transliterators are costly to build and not safe to share between threads,
// so each thread keeps its own instance of each.
icu::Transliterator* transliterator(const char* id, std::unique_ptr<icu::Transliterator>& slot) {
  if (!slot) {
    UErrorCode status = U_ZERO_ERROR;
    slot.reset(icu::Transliterator::createInstance(icu::UnicodeString::fromUTF8(id), UTRANS_FORWARD,
                                                   status));
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "StringTransform: ICU transliterator %s unavailable: %s\n", id,
                   u_errorName(status));
      // The empty slot makes the next call try again, and log again if that fails.
      slot.reset();
    }
  }
  return slot.get();
}

std::string transliterate(const char* id, std::unique_ptr<icu::Transliterator>& slot,
                          std::string_view utf8) {
  icu::Transliterator* t = transliterator(id, slot);
  if (!t) return std::string(utf8);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  t->transliterate(text);
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace

std::string katakanaToHiragana(std::string_view utf8) {
  // A slot does not record its id, so each conversion needs its own; a shared one would keep
  // whichever transliterator was built first.
  thread_local std::unique_ptr<icu::Transliterator> slot;
  return transliterate("Katakana-Hiragana", slot, utf8);
}

std::string fullwidthToHalfwidth(std::string_view utf8) {
  thread_local std::unique_ptr<icu::Transliterator> slot;
  return transliterate("Fullwidth-Halfwidth", slot, utf8);
}

std::string upperCase(std::string_view utf8) {
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(
      icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  // The root locale keeps the result independent of the user's language: "i" becomes "I" even
  // under Turkish settings. The text may grow, as "ß" becomes "SS".
  text.toUpper(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  // Bytes of multi-byte UTF-8 characters lie outside A to Z and pass unchanged.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

}  // namespace platform::StringTransform
