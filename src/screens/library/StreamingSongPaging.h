// The saved songs of a streaming service, page by page, for the song list (see TilePaging.h
// for the paging rules): one service's songs as media items, each row a track that can be
// played. The service's page source (its Web API client) stands behind StreamingSongSource and
// is registered by the streaming page sources; until then a null source answers that the
// service is not available. Tracks a page holds but the list leaves out (a Spotify track that
// cannot be played) are counted as received, so the next page starts after them.
#pragma once

#include <QVariant>
#include <memory>

#include "library/model/SpotifySongListModel.h"
#include "screens/library/TilePaging.h"
#include "ui/table/CellRenderer.h"

class QWidget;

namespace screens {

using StreamingSongPage = TilePage<std::shared_ptr<SpotifySongListModel>>;

class StreamingSongSource {
 public:
  virtual ~StreamingSongSource() = default;
  virtual bool isAvailable() const = 0;
  // Asks for the page of songs at `offset`; `done` runs once on the main queue.
  virtual void requestSongPage(uint64_t offset, std::function<void(StreamingSongPage)> done) = 0;
};

class NullStreamingSongSource final : public StreamingSongSource {
 public:
  bool isAvailable() const override { return false; }
  void requestSongPage(uint64_t, std::function<void(StreamingSongPage)> done) override {
    answerFailedPage<std::shared_ptr<SpotifySongListModel>>(std::move(done));
  }
};

std::shared_ptr<StreamingSongSource> streamingSongSource(int64_t deviceType);
void registerStreamingSongSource(int64_t deviceType, std::shared_ptr<StreamingSongSource> source);

using StreamingSongPaging = TilePaging<std::shared_ptr<SpotifySongListModel>, StreamingSongSource,
                                       &StreamingSongSource::requestSongPage>;

// How the song list draws a streaming row: the streaming screens register their song cell
// (they stand above this list); until then the list draws the library's song row.
struct StreamingSongRowLook {
  QString kind;
  // The renderer of one list, repainting `viewport` when a picture arrives.
  std::function<std::shared_ptr<const ui::CellRenderer>(QWidget* viewport)> makeRenderer;
  // What the row of `song` paints; `playing` marks the song the player plays.
  std::function<QVariant(const SpotifySongListModel& song, int64_t deviceType, bool playing)> fill;
};
const StreamingSongRowLook* streamingSongRowLook();
// nullopt: the library's song row again.
void registerStreamingSongRowLook(std::optional<StreamingSongRowLook> look);

}  // namespace screens
