// A streaming service's new album releases, page by page, for the recently added grid (see
// TilePaging.h). The service's page source (its Web API client) stands behind
// NewReleaseTileSource and is registered by the streaming layer; until then a null source
// answers that the service is not available.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "screens/library/TilePaging.h"
#include "streaming/services/SpotifyPlayListModel.h"

namespace screens {

using NewReleaseTilePage = TilePage<SpotifyPlayListModel>;

class NewReleaseTileSource {
 public:
  virtual ~NewReleaseTileSource() = default;
  virtual bool isAvailable() const = 0;
  // Asks for the page of new releases at `offset`; `done` runs once on the main queue.
  virtual void requestNewReleasePage(uint64_t offset, std::function<void(NewReleaseTilePage)> done) = 0;
};

class NullNewReleaseTileSource final : public NewReleaseTileSource {
 public:
  bool isAvailable() const override { return false; }
  void requestNewReleasePage(uint64_t, std::function<void(NewReleaseTilePage)> done) override {
    answerFailedPage<SpotifyPlayListModel>(std::move(done));
  }
};

std::shared_ptr<NewReleaseTileSource> newReleaseTileSource(int64_t deviceType);
void registerNewReleaseTileSource(int64_t deviceType, std::shared_ptr<NewReleaseTileSource> source);

using NewReleaseTilePaging =
    TilePaging<SpotifyPlayListModel, NewReleaseTileSource, &NewReleaseTileSource::requestNewReleasePage>;

}  // namespace screens
