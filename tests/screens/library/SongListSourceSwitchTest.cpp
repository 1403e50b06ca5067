// The song list switched from a streaming service back to a local source while the service's
// page is still on its way: the list shows the local songs at once, and the page that comes
// late neither replaces them nor leaves the list empty; switched to the service again, it pages
// anew.

#include <gtest/gtest.h>

#include <QLabel>

#include <deque>
#include <string>
#include <vector>

#include "SongListScreenTestSupport.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/NotificationCenter.h"
#include "platform/Value.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/StreamingPageSources.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/table/TableView.h"

namespace {

using screens::OvMusicListViewController;
using songlisttest::rowTitles;
using Titles = std::vector<std::string>;

// A page of saved songs in the service's reply shape.
platform::Value savedPage(int first, int count, int total) {
  platform::Array items;
  for (int i = first; i < first + count; ++i) {
    const std::string n = std::to_string(i);
    platform::Dictionary track{{"id", platform::Value("t" + n)},
                                  {"uri", platform::Value("spotify:track:t" + n)},
                                  {"name", platform::Value("Streamed " + n)},
                                  {"duration_ms", platform::Value(int64_t{185000})},
                                  {"is_playable", platform::Value(true)}};
    items.push_back(platform::Value(platform::Dictionary{{"track", platform::Value(std::move(track))}}));
  }
  return platform::Value(platform::Dictionary{{"items", platform::Value(std::move(items))},
                                                 {"total", platform::Value(int64_t{total})},
                                                 {"offset", platform::Value(int64_t{first})},
                                                 {"limit", platform::Value(int64_t{count})}});
}

class SongListSourceSwitch : public songlisttest::ListScreenTest {
 protected:
  SongListSourceSwitch() {
    screens::StreamingClients clients;
    // Every request waits until the test answers it.
    clients.spotifyGet = [this](const std::string& url, screens::StreamingClients::Handler handler) {
      asked.push_back(url);
      held.push_back(std::move(handler));
    };
    clients.appleMusicGet = clients.spotifyGet;
    clients.spotifySignedIn = [] { return true; };
    clients.appleMusicSignedIn = [] { return true; };
    clients.spotifyCountry = [] { return std::string("JP"); };
    screens::registerStreamingPageSources(std::move(clients));
  }
  ~SongListSourceSwitch() override {
    shown = {};
    librarytest::settle();
    held.clear();
    screens::unregisterStreamingPageSources();
  }
  static void switchTo(int64_t source) {
    platform::NotificationCenter::defaultCenter().post(upperTabChanged, nullptr,
                                                       {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(source)}});
    librarytest::settle();
  }
  void answerOldest(const platform::Value& reply) {
    ASSERT_FALSE(held.empty());
    auto handler = std::move(held.front());
    held.pop_front();
    handler(reply, std::nullopt);
    librarytest::settle();
  }

  std::vector<std::string> asked;
  std::deque<screens::StreamingClients::Handler> held;
};

TEST_F(SongListSourceSwitch, BackOnALocalSourceTheListShowsItsSongsAndALatePageChangesNothing) {
  shown = show(ViewTypeMusicList, 5, BaseMediaQueryFilter::filter(), nullptr, VCModeNormal, false, 420);
  auto* list = qobject_cast<OvMusicListViewController*>(shown.container->contentVC());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(held.size(), 1u) << "the service's first page is asked for";

  const Titles local{"First Light", "Frost", "Low Tide", "Night Ferry", "Northward", "Thaw"};
  for (const int64_t source : {int64_t{1}, int64_t{0}}) {
    SCOPED_TRACE(source);
    switchTo(source);
    EXPECT_EQ(list->deviceType(), source);
    EXPECT_EQ(rowTitles(*list), local);
    EXPECT_TRUE(list->tableView()->isVisible());
    EXPECT_FALSE(list->streamingErrorLabel()->isVisible());
  }

  // The service's page arrives after the switch.
  answerOldest(savedPage(0, 50, 200));
  EXPECT_EQ(rowTitles(*list), local);
  EXPECT_TRUE(list->streamingSongs().empty());

  // Back on the service: its songs are asked for again and shown.
  const size_t before = asked.size();
  switchTo(5);
  ASSERT_GT(asked.size(), before);
  answerOldest(savedPage(0, 50, 200));
  while (!held.empty() && list->streamingSongs().empty()) answerOldest(savedPage(0, 50, 200));
  ASSERT_FALSE(list->streamingSongs().empty());
  EXPECT_EQ(list->streamingSongs().front()->title().value_or(""), "Streamed 0");
  EXPECT_EQ(list->numberOfRows(0), static_cast<int64_t>(list->streamingSongs().size()));

  // And local once more, with the rows of the local library, not the service's.
  switchTo(1);
  EXPECT_EQ(rowTitles(*list), local);
}

}  // namespace
