#include "platform/StringTransform.h"

#include <unicode/alphaindex.h>
#include <unicode/locid.h>
#include <unicode/translit.h>
#include <unicode/unistr.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>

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
  text.toUpper(icu::Locale::getRoot());
  std::string out;
  text.toUTF8String(out);
  return out;
}

namespace {

// One immutable index per language, built once (a few milliseconds) and shared: ICU's
// ImmutableIndex may be read from several threads at once.
const icu::AlphabeticIndex::ImmutableIndex* immutableIndex(const std::string& language) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex>> built;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = built.find(language);
  if (found != built.end()) return found->second.get();
  UErrorCode status = U_ZERO_ERROR;
  const icu::Locale locale(language.empty() ? "en" : language.c_str());
  icu::AlphabeticIndex index(locale, status);
  // Latin titles are common in every language's library.
  if (U_SUCCESS(status)) index.addLabels(icu::Locale::getEnglish(), status);
  std::unique_ptr<icu::AlphabeticIndex::ImmutableIndex> immutable;
  if (U_SUCCESS(status)) immutable.reset(index.buildImmutableIndex(status));
  if (U_FAILURE(status)) {
    std::fprintf(stderr, "StringTransform: ICU alphabetic index for %s unavailable: %s\n", language.c_str(),
                 u_errorName(status));
    immutable.reset();
  }
  return (built[language] = std::move(immutable)).get();
}

}  // namespace

std::string alphabeticIndexLabel(std::string_view utf8, const std::string& language) {
  if (utf8.empty()) return {};
  const icu::AlphabeticIndex::ImmutableIndex* index = immutableIndex(language);
  if (!index) return {};
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  const int32_t bucketIndex = index->getBucketIndex(text, status);
  if (U_FAILURE(status)) return {};
  const icu::AlphabeticIndex::Bucket* bucket = index->getBucket(bucketIndex);
  if (!bucket || bucket->getLabelType() != U_ALPHAINDEX_NORMAL) return {};
  std::string label;
  bucket->getLabel().toUTF8String(label);
  return label;
}

std::string asciiLowerCase(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return lower;
}

}  // namespace platform::StringTransform
