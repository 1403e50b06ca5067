// The purchase periods the store screens offer: the months a mora listing asks for, and the rows
// of the period choice. A filter year of 0 stands for the last six months.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace storesui {

struct YearMonth {
  int year = 0;
  int month = 0;  // 1 to 12
};

// Today's year and month in the Gregorian calendar, local time.
YearMonth currentYearMonth();

// The months to read for `filterYear`, newest first: six months back from `today` for 0, else
// the months of that year down to January (from today's month in the current year).
std::vector<std::pair<int64_t, int64_t>> filterDateList(int64_t filterYear, YearMonth today);

// The filter years of the period rows: 0, then `nowYear` down to `lowestYear` (none below it).
std::vector<int64_t> filterYearRows(int nowYear, int lowestYear);

// The filter year of period row `row`.
inline int64_t filterYearOfRow(int row, int nowYear) { return row == 0 ? 0 : int64_t(nowYear) - row + 1; }

}  // namespace storesui
