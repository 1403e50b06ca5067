// The day texts that title the recently-added list's sections.
#pragma once

#include <unicode/calendar.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "library/db/SongItemDataManager.h"
#include "platform/LocalizedString.h"

// Day texts of the recently-added sections: the date format of the string table in the
// locale en_US_POSIX, formatted once per local day rather than once per song.
class DayTextFormatter {
 public:
  DayTextFormatter() {
    UErrorCode status = U_ZERO_ERROR;
    const std::string pattern =
        platform::localizedString(SongItemDataManager::kRecentlyAddedDateKey);
    format_ = std::make_unique<icu::SimpleDateFormat>(icu::UnicodeString::fromUTF8(pattern),
                                                      icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) {
      std::fprintf(stderr, "Recently-added date format \"%s\" refused: %s\n", pattern.c_str(),
                   u_errorName(status));
      // With no formatter, textOf still runs but gives an empty text for each day.
      format_.reset();
    }
    // ICU calls do nothing when handed a failed status, so it is cleared before the calendar is
    // created.
    status = U_ZERO_ERROR;
    calendar_.reset(icu::Calendar::createInstance(icu::Locale("en_US_POSIX"), status));
    if (U_FAILURE(status)) calendar_.reset();
  }

  // Returns a reference to text_, which a later call for another day overwrites; copy it to keep
  // it.
  const std::string& textOf(int64_t seconds) {
    const UDate ms = static_cast<UDate>(seconds) * 1000.0;
    // The end is exclusive, so a time exactly at the next midnight is formatted anew.
    if (valid_ && ms >= dayStart_ && ms < dayEnd_) return text_;
    text_.clear();
    if (format_) {
      icu::UnicodeString text;
      format_->format(ms, text);
      text.toUTF8String(text_);
    }
    // If the bounds can't be had, valid_ stays false and the next call formats again instead of
    // reusing a text.
    valid_ = calendar_ && dayBounds(ms);
    return text_;
  }

 private:
  bool dayBounds(UDate ms) {
    UErrorCode status = U_ZERO_ERROR;
    calendar_->setTime(ms, status);
    calendar_->set(UCAL_HOUR_OF_DAY, 0);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    dayStart_ = calendar_->getTime(status);
    // Adding a calendar day rather than 24 hours keeps the end right when a clock change makes the
    // day 23 or 25 hours long.
    calendar_->add(UCAL_DATE, 1, status);
    dayEnd_ = calendar_->getTime(status);
    // A failure in the earlier calls stays in status, so one check at the end covers them.
    return U_SUCCESS(status) && dayStart_ <= ms && ms < dayEnd_;
  }

  std::unique_ptr<icu::SimpleDateFormat> format_;
  std::unique_ptr<icu::Calendar> calendar_;
  bool valid_ = false;
  UDate dayStart_ = 0, dayEnd_ = 0;
  std::string text_;
};
