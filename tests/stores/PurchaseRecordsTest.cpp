/*
 * Checks how purchase records keep download progress per track. The typed rules run the same
 * checks on three record types, each given an album of three tracks, and a plain test covers a
 * purchase without tracks. Progress and completion marks go in by track number and are read back
 * from one track or from the whole record.
 */
#include <gtest/gtest.h>

#include <memory>

#include "stores/records/EOrvaloPurchaseItem.h"
#include "stores/records/PurchaseItem.h"

namespace {

// The tracks go straight into the record's own map, keyed by the number setTrackNo gives them,
// because the progress setters tested here do not add a track they don't know.
template <typename Record>
std::shared_ptr<Record> albumOfThree() {
  auto record = Record::initWithTitle("Album", "Artist", 5, 24, 96000, "https://img.invalid/a.jpg", std::nullopt);
  for (int64_t n = 1; n <= 3; ++n) {
    auto track = std::make_shared<PurchaseTrackItem>();
    track->setTrackNo(n);
    record->trackDownloadProgressInfo()[n] = track;
  }
  return record;
}

template <typename Record>
class PurchaseRecordRules : public ::testing::Test {};
using RecordKinds = ::testing::Types<PurchaseItem, OtotoyPurchaseItem, EOrvaloPurchaseItem>;
TYPED_TEST_SUITE(PurchaseRecordRules, RecordKinds);

TYPED_TEST(PurchaseRecordRules, ProgressIsTheMeanOfTheTracksAndUnknownTracksChangeNothing) {
  auto record = albumOfThree<TypeParam>();
  EXPECT_EQ(record->downloadProgressAllTrackValue(), 0);  // no totals yet
  record->setTrackDownloadProgressValue(1, 1000, 1000);
  record->setTrackDownloadProgressValue(2, 500, 1000);
  record->setTrackDownloadProgressValue(3, 0, 1000);
  record->setTrackDownloadProgressValue(7, 10, 20);
  EXPECT_EQ(record->trackDownloadProgressInfo().size(), 3u);
  EXPECT_DOUBLE_EQ(record->downloadProgressValueTrackNo(2), 50);
  // The tracks stand at 100, 50 and 0 percent, so the mean is 150 / 3 = 50.
  EXPECT_DOUBLE_EQ(record->downloadProgressAllTrackValue(), 50);
  EXPECT_EQ(record->downloadProgressValueTrackNo(7), 0);
  // Track 1 has all its bytes and track 3 has none, yet both are downloading: byte counts alone do
  // not end that status.
  for (int64_t n = 1; n <= 3; ++n) EXPECT_EQ(record->track(n)->downloadStatus(), kPurchaseDownloadStatusDownloading);
}

TYPED_TEST(PurchaseRecordRules, CompletionMarksLeaveTheCountsAlone) {
  auto record = albumOfThree<TypeParam>();
  record->setTrackDownloadProgressValue(2, 300, 600);
  record->setTrackDownloadCompleted(2);
  EXPECT_TRUE(record->track(2)->downloadComplete());
  record->setTrackNotDownloadCompleted(2);
  record->setTrackDownloadCompleted(9);  // no such track: ignored
  EXPECT_FALSE(record->track(2)->downloadComplete());
  EXPECT_EQ(record->track(2)->downloadedSize(), 300);
  EXPECT_EQ(record->track(2)->totalSize(), 600);
  EXPECT_EQ(record->trackDownloadProgressInfo().size(), 3u);
}

// With no tracks there is nothing to divide by, and the answer must still be 0.
TEST(PurchaseRecords, AnEmptyPurchaseReportsNoProgress) {
  auto record = PurchaseItem::initWithTitle("T", "A", 0, 0, 0, "", std::nullopt);
  EXPECT_EQ(record->downloadProgressAllTrackValue(), 0);
  record->setTrackDownloadProgressValue(1, 5, 10);
  EXPECT_TRUE(record->trackDownloadProgressInfo().empty());
}

}  // namespace
