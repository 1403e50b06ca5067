/*
 * Checks how platform::Value converts between kinds, clamps out-of-range reals, and looks up and
 * compares dictionaries.
 */
#include "platform/Value.h"

#include <gtest/gtest.h>

#include <cmath>

using platform::Value;

TEST(Value, NumbersConvertAcrossKindsAndOtherTypesGiveTheFallback) {
  struct Case { Value v; bool b; int64_t i; double d; std::string s; };
  const Case cases[] = {
      {Value(true), true, 1, 1.0, "1"},
      {Value(0), false, 0, 0.0, "0"},
      {Value(int64_t{-5000000000}), true, -5000000000, -5e9, "-5000000000"},
      {Value(2.75), true, 2, 2.75, "2.75"},
      {Value("text"), false, 7, 7.0, "text"},
      {Value(), false, 7, 7.0, "fb"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.v.toBool(false), c.b);
    // The fallback 7 differs from every number in the table, so a 7 shows that text or null took
    // it; 2.75 loses its fraction and gives 2.
    EXPECT_EQ(c.v.toInt(7), c.i);
    EXPECT_DOUBLE_EQ(c.v.toDouble(7), c.d);
    EXPECT_EQ(c.v.toString("fb"), c.s);
  }
}

TEST(Value, HugeAndNanRealsClampInsteadOfOverflowing) {
  EXPECT_EQ(Value(1e300).toInt(), INT64_MAX);
  EXPECT_EQ(Value(-1e300).toInt(), INT64_MIN);
  // NaN has no nearest limit to clamp to, so the caller's fallback comes back.
  EXPECT_EQ(Value(std::nan("")).toInt(9), 9);
}

TEST(Value, DictionaryLookupAndEquality) {
  platform::Dictionary d{{"a", 1}, {"b", platform::Array{Value("x"), Value(2.5)}}};
  Value v(d);
  EXPECT_EQ(v["a"].toInt(), 1);
  EXPECT_TRUE(v["missing"].isNull());
  EXPECT_TRUE(Value(3)["a"].isNull());
  EXPECT_EQ(v["b"].arrayValue().size(), 2u);
  EXPECT_EQ(v, Value(d));
  EXPECT_FALSE(v == Value(platform::Dictionary{{"a", 2}}));
  Value m;
  // m starts null, and asking for its mutable dictionary makes it one that keeps the entry.
  m.mutableDictionary()["k"] = Value("v");
  EXPECT_TRUE(m.contains("k"));
}
