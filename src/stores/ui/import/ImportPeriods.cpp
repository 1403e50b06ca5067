/*
 * Works out the purchase periods with plain year and month arithmetic; only currentYearMonth reads
 * the clock, so the other functions depend on nothing but their arguments.
 */
#include "stores/ui/import/ImportPeriods.h"

#include <ctime>

namespace storesui {

YearMonth currentYearMonth() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1};
}

std::vector<std::pair<int64_t, int64_t>> filterDateList(int64_t filterYear, YearMonth today) {
  std::vector<std::pair<int64_t, int64_t>> months;
  if (filterYear == 0) {
    int year = today.year, month = today.month;
    for (int i = 0; i < 6; ++i) {
      months.emplace_back(year, month);
      // Stepping back from January lands in December of the year before: from February 2024 the
      // list runs 2024/2, 2024/1, 2023/12 and on to 2023/9.
      if (--month < 1) month = 12, --year;
    }
    return months;
  }
  // A year still running is read up to this month; a future year has nothing to read.
  if (filterYear > today.year) return months;
  const int last = filterYear == today.year ? today.month : 12;
  for (int month = last; month >= 1; --month) months.emplace_back(filterYear, month);
  return months;
}

std::vector<int64_t> filterYearRows(int nowYear, int lowestYear) {
  std::vector<int64_t> rows{0};
  // Row 1 must be nowYear, as filterYearOfRow works from the row number alone.
  for (int year = nowYear; year >= lowestYear; --year) rows.push_back(year);
  return rows;
}

}  // namespace storesui
