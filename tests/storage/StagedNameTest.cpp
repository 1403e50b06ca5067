// The names of files staged beside their destination: only a suffix with a whole tag at the
// very end makes one, so a user's file that merely looks alike is listed and left alone.
#include <gtest/gtest.h>

#include "storage/facade/StagedName.h"

namespace {

using stagedname::Kind;

TEST(StagedName, OnlyASuffixWithAWholeTagAtTheEndIsStaged) {
  const std::string tag = "0123ABCD-4567-4EF0-89AB-CDEF01234567";
  const struct {
    std::string name;
    Kind kind;
    std::string original;
  } cases[] = {
      {"song.flac.ovpart-" + tag, Kind::Part, "song.flac"},
      {"song.flac.ovold-" + tag, Kind::Old, "song.flac"},
      {"song.flac.ovpart-" + tag + ".ovold-" + tag, Kind::Old, "song.flac.ovpart-" + tag},
      {"song.flac.ovpart-" + tag.substr(1), Kind::None, "song.flac.ovpart-" + tag.substr(1)},
      {"song.flac.ovpart-" + tag + "x", Kind::None, "song.flac.ovpart-" + tag + "x"},
      {"song.flac.ovpart-0123ABCD_4567-4EF0-89AB-CDEF01234567", Kind::None, "song.flac.ovpart-0123ABCD_4567-4EF0-89AB-CDEF01234567"},
      {".ovpart-" + tag, Kind::None, ".ovpart-" + tag},  // nothing it stands beside
      {"song.ovpart-files.flac", Kind::None, "song.ovpart-files.flac"},
      {"", Kind::None, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(stagedname::kindOf(c.name), c.kind);
    EXPECT_EQ(stagedname::original(c.name), c.original);
  }
  for (const Kind kind : {Kind::Part, Kind::Old}) {
    const std::string made = stagedname::make("Disc 1/a.flac", kind);
    EXPECT_EQ(stagedname::kindOf(made), kind) << made;
    EXPECT_EQ(stagedname::original(made), "Disc 1/a.flac");
    EXPECT_NE(made, stagedname::make("Disc 1/a.flac", kind));
  }
}

}  // namespace
