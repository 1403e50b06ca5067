// Next over songs whose files went away after the list was made (the library re-indexed): the
// controller passes over what does not open to the next song that does, honours the end of the
// list as before, and says why when nothing after the current song opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "playback/control/ControllerTestSupport.h"

using namespace controltest;

namespace {

// The scripted engine, except that a local file that is not there does not open (as the real
// engine's open fails).
class FileCheckingEngine : public FakePlayEngine {
 public:
  bool setDataSource(const platform::Url& url, platform::Error* error) override {
    if (url.isFileUrl() && !std::filesystem::exists(url.path())) {
      calls.push_back("refused " + url.string());
      return false;
    }
    return FakePlayEngine::setDataSource(url, error);
  }
};

class MusicPlayManagerMissingFile : public testing::Test {
 protected:
  void SetUp() override {
    auto fake = std::make_unique<FileCheckingEngine>();
    engine_ = fake.get();
    MusicPlayManager::Environment environment;
    environment.engine = std::move(fake);
    environment.renderer = std::make_unique<DetachedRendererPlayer>();
    environment.presets = std::make_shared<NullPresets>();
    environment.random = seededRandom(1);
    environment.renderers.deviceOfUdn = [](const std::string&) { return false; };
    environment.renderers.research = [] {};
    manager_ = std::make_unique<MusicPlayManager>(std::move(environment));
    std::filesystem::create_directories(platform::Paths::documents());
    errors_ = platform::NotificationCenter::defaultCenter().addObserver(
        MusicPlayManagerDidOccurErrorNotification, manager_.get(), [this](const platform::Notification& n) {
          auto it = n.userInfo.find(MusicPlayManagerErrorUserInfoKey);
          errors_seen_.push_back(it == n.userInfo.end() ? std::nullopt : musicPlayManagerErrorFromValue(it->second));
        });
  }

  // Songs 0..count-1, each file present unless its position is in `missing`; the list plays
  // from `start` with `repeat`.
  void playList(int count, std::vector<int> missing, int start = 0, int64_t repeat = MusicRepeatModeNone) {
    for (int i = 0; i < count; ++i) {
      const std::string name = "song" + std::to_string(i) + ".flac";
      std::ofstream(platform::Paths::documents() / name) << "x";
      items_.push_back(song(name));
    }
    ASSERT_TRUE(manager_->playWithMode(MusicPlayModeNormal, repeat, items_, items_[size_t(start)]));
    engine_->announceSource();
    for (int i : missing) std::filesystem::remove(platform::Paths::documents() / ("song" + std::to_string(i) + ".flac"));
    engine_->calls.clear();
  }
  std::string opened() const { return engine_->source.string(); }
  std::string url(int i) const { return items_[size_t(i)]->assetURL().string(); }

  FileCheckingEngine* engine_ = nullptr;
  std::unique_ptr<MusicPlayManager> manager_;
  MusicPlayManager::ItemList items_;
  platform::ObserverToken errors_;
  std::vector<std::optional<platform::Error>> errors_seen_;
};

}  // namespace

TEST_F(MusicPlayManagerMissingFile, NextPassesOverGoneFilesToTheNextThatOpens) {
  struct Case {
    const char* name;
    int count;
    std::vector<int> missing;
    int start;
    int64_t repeat;
    int lands;  // -1: nothing opens, the current song stays
  };
  const Case cases[] = {
      {"the next one gone", 4, {1}, 0, MusicRepeatModeNone, 2},
      {"several in a row gone", 5, {1, 2, 3}, 0, MusicRepeatModeNone, 4},
      {"every later one gone, no repeat", 4, {2, 3}, 1, MusicRepeatModeNone, -1},
      {"the rest gone, repeat all wraps", 4, {3, 0}, 2, MusicRepeatModeAll, 1},
      {"all others gone, repeat all", 3, {0, 2}, 1, MusicRepeatModeAll, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    playList(c.count, c.missing, c.start, c.repeat);
    const bool moved = manager_->goForward();
    EXPECT_EQ(moved, c.lands >= 0);
    if (c.lands >= 0) {
      EXPECT_EQ(manager_->playingIndex(), c.lands);
      EXPECT_EQ(opened(), url(c.lands));
      EXPECT_TRUE(errors_seen_.empty()) << "a skip that found a song is no error";
    } else {
      EXPECT_EQ(manager_->playingIndex(), c.start) << "the current song stays";
      EXPECT_EQ(opened(), url(c.start));
      ASSERT_EQ(errors_seen_.size(), 1u) << "the failure is said, once";
      ASSERT_TRUE(errors_seen_[0]);
      EXPECT_EQ(errors_seen_[0]->domain, MusicPlayManagerFailedPlayErrorDomain);
      // Named by the first song that would not open: the one after the current song.
      EXPECT_NE(errors_seen_[0]->description.find(url((c.start + 1) % c.count)), std::string::npos);
    }
    for (int i : c.missing)
      EXPECT_LE(std::count(engine_->calls.begin(), engine_->calls.end(), "refused " + url(i)), 1) << "tried twice: " << i;
    items_.clear();
    errors_seen_.clear();
  }
}

TEST_F(MusicPlayManagerMissingFile, TheSongFollowingASkipIsHandedOnForTheGaplessJoin) {
  playList(4, {1});
  ASSERT_TRUE(manager_->goForward());
  engine_->announceSource();
  EXPECT_EQ(manager_->playingIndex(), 2);
  ASSERT_TRUE(engine_->next.has_value());
  EXPECT_EQ(engine_->next->string(), url(3));
}

TEST_F(MusicPlayManagerMissingFile, AtTheLastSongNextStillEndsWithoutAnError) {
  playList(3, {}, 2);
  EXPECT_FALSE(manager_->goForward());
  EXPECT_TRUE(errors_seen_.empty());
  EXPECT_TRUE(engine_->calls.empty());
}
