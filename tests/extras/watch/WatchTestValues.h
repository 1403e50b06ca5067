// Short spellings of the typed integers that the watch tests write by the dozen.
#pragma once

#include "extras/watch/WatchValue.h"

namespace watchtest {

inline WatchValue i32(int32_t v) { return WatchValue::int32(v); }
inline WatchValue i64(int64_t v) { return WatchValue::int64(v); }

}  // namespace watchtest
