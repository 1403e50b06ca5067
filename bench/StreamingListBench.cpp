// The song list of a streaming service's saved songs beside the local song list, offscreen,
// each in its list container as the library tab opens it. The streaming list is Spotify's
// (library source 5) against the tests' fake service on loopback, holding 2,000 saved songs
// that it serves 50 at a time; the program's own clients reach it (the Web API address, the
// accounts address and the client id set as the program reads them, a token the fake issued in
// a secret file under the bench's home). The local list reads a generated imported library of
// as many songs.
//
// On several new screens of each, in turn (the medians printed): for the streaming list, the
// times from asking for the screen to its first request handed to the client, to the client's
// answer reaching the list (the fake's reply received whole and read as JSON, on the main
// thread), and to the screen painted with its first rows; the figure of the goal is the answer
// to the painted rows. For the local list, asking for the screen to its first rows painted.
// Qt's own list view (QListView with uniform rows) over the local titles is timed alike. The
// first row of the streaming list is read against the fake's data, so an error text is never
// timed as rows. Goal: the first rows painted under 100 ms after the service's answer.
//   streaming_list_bench [--songs N] [--runs N]
#include <QApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ListScreenBenchSupport.h"
#include "fakes/streaming/FakeSpotify.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "platform/RunLoop.h"
#include "platform/Value.h"
#include "screens/library/StreamingPageSources.h"
#include "shell/list/OvTableViewController.h"
#include "streaming/services/spotify/SpotifyTokenStore.h"
#include "streaming/ui/StreamingScreens.h"
#include "streaming/ui/cells/StreamingCells.h"
#include "ui/table/TableView.h"

using namespace listbench;

namespace {

constexpr int64_t kSpotifySource = 5;

// When the list's first request left and its answer came back; only a screen's first request
// counts.
struct FirstExchange {
  std::optional<Clock::time_point> sent, answered;
};

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

struct StreamingRun {
  double sentMs = 0, answeredMs = 0, firstRowsMs = 0;  // since the screen was asked for
  double answerToRows() const { return firstRowsMs - answeredMs; }
  double sentToRows() const { return firstRowsMs - sentMs; }
  int rows = 0;
  bool answerBeforeFirstPaint = false;
};

}  // namespace

int main(int argc, char** argv) {
  libraryfixture::LibraryShape shape;
  shape.songs = 2000;
  int runs = 5;
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--songs") shape.songs = std::max(1, std::atoi(argv[i + 1]));
    if (std::string(argv[i]) == "--runs") runs = std::max(1, std::atoi(argv[i + 1]));
  }
  // A library of this size has as many songs per artist as the large one.
  shape.albumArtists = std::max(1, shape.songs / 25);
  shape.extraArtists = std::max(1, shape.songs / 33);
  shape.composers = std::max(1, shape.songs / 66);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The token goes to a file under the bench's home, never to the desktop's keyring.
  ::setenv("ORVALO_SECRET_STORE", "file", 1);
  BenchLibrary library("streaming-list-bench", shape);
  ::setenv("XDG_CONFIG_HOME", (library.home() / "config").c_str(), 1);

  FakeSpotify::Options options;
  options.libraryTotal = shape.songs;
  FakeSpotify spotify(options);
  if (!spotify.server().isListening()) {
    std::fprintf(stderr, "the fake service could not listen on loopback\n");
    return 1;
  }
  ::setenv("ORVALO_SPOTIFY_API_BASE_URL", spotify.baseUrl().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_ACCOUNTS_BASE_URL", spotify.accountsBase().c_str(), 1);
  ::setenv("ORVALO_SPOTIFY_CLIENT_ID", spotify.clientId().c_str(), 1);
  SpotifyTokenStore tokens;
  tokens.setAccessToken(spotify.issueAccessToken());
  tokens.setExpirationDate(platform::Date{platform::Date::now().secondsSince1970 + 3600});
  tokens.setCountryCode("JP");

  QApplication app(argc, argv);
  library.registerForScreens();
  streamingui::registerStreamingScreens();
  // The program's own clients, with the first exchange of each screen timed on the way.
  FirstExchange exchange;
  screens::StreamingClients clients = screens::StreamingClients::live();
  clients.spotifyGet = [liveGet = clients.spotifyGet, &exchange](const std::string& url,
                                                               screens::StreamingClients::Handler handler) {
    const bool first = !exchange.sent;
    if (first) exchange.sent = Clock::now();
    liveGet(url, [first, handler = std::move(handler), &exchange](const platform::Value& reply,
                                                                const std::optional<platform::Error>& error) {
      if (first) exchange.answered = Clock::now();
      handler(reply, error);
    });
  };
  if (!clients.spotifySignedIn()) {
    std::fprintf(stderr, "the account did not sign in with the fake's token\n");
    return 1;
  }
  screens::registerStreamingPageSources(clients);
  warmUpQt();
  std::printf("load average: %s\n", loadAverage().c_str());
  std::printf("local library: %lld songs; streaming: %d saved songs on the fake service, served 50 a page\n",
              static_cast<long long>(library.generated() ? library.generated()->songs : 0), shape.songs);

  std::vector<double> localPaint, localRows, sent, answered, answerToRows, sentToRows, openToRows, peer;
  QStringList titles;
  for (int run = 0; run < runs; ++run) {
    // The local list, left once it has every row so that its reading does not overlap the
    // streaming screen's.
    uint64_t localFirstPage = 0;
    {
      OpenedList local = openList(ViewTypeMusicList, BaseMediaQueryFilter::filter());
      localPaint.push_back(local.firstPaintMs);
      localRows.push_back(local.firstRowsMs);
      localFirstPage = local.list->query() ? local.list->query()->mediaItemCount() : 0;
      waitForAllRows(*local.list);
      if (titles.isEmpty() && local.list->query())
        for (uint64_t i = 0; i < local.list->query()->mediaItemCount(); ++i)
          if (auto item = local.list->query()->mediaItemAtIndex(i))
            titles << QString::fromStdString(item->title().value_or(""));
    }

    StreamingRun r;
    {
      exchange = {};
      OpenedList streaming = showList(ViewTypeMusicList, BaseMediaQueryFilter::filter(), kSpotifySource);
      r.answerBeforeFirstPaint = exchange.answered.has_value();
      // The answer's task runs on the main queue the moment it is queued.
      if (!platform::RunLoop::main().runUntil([&] { return exchange.answered.has_value(); }, std::chrono::seconds(20))) {
        std::fprintf(stderr, "the fake service did not answer the list's first request\n");
        return 1;
      }
      // The list reloads its table on the next turn of the main queue, as it does in the window.
      ui::TableView* table = streaming.list->tableView();
      const auto tableShowsRows = [table] { return table->isVisible() && table->model()->indexFor({0, 0}).isValid(); };
      for (int turn = 0; turn < 1000 && !tableShowsRows(); ++turn) drain();
      if (!tableShowsRows()) {
        std::fprintf(stderr, "the streaming list's table never showed the answer's rows\n");
        return 1;
      }
      QImage painted = streaming.list->grab().toImage();
      const auto rowsPainted = Clock::now();
      r.rows = streaming.list->numberOfRows(0);
      const auto cell = streaming.list->cellData({0, 0}).value<SpotifySongListCell>();
      if (r.rows == 0 || cell.trackLabel != QStringLiteral("Saved 0")) {
        std::fprintf(stderr, "the streaming list shows no rows of the fake's songs (%d rows, first \"%s\")\n", r.rows,
                     cell.trackLabel.toStdString().c_str());
        return 1;
      }
      const auto since = [&](Clock::time_point at) {
        return std::chrono::duration<double, std::milli>(at - streaming.asked).count();
      };
      r.sentMs = since(*exchange.sent);
      r.answeredMs = since(*exchange.answered);
      r.firstRowsMs = since(rowsPainted);
    }
    sent.push_back(r.sentMs);
    answered.push_back(r.answeredMs);
    answerToRows.push_back(r.answerToRows());
    sentToRows.push_back(r.sentToRows());
    openToRows.push_back(r.firstRowsMs);
    peer.push_back(peerFirstPaint(titles));
    std::printf("screen %d: local first rows %.1f ms (%llu rows) | streaming: request %.1f ms, answer %.1f ms after asking,"
                " first rows painted %.1f ms after the answer (%d rows; %.1f ms after the request, %.1f ms after"
                " asking)%s\n",
                run + 1, localRows.back(), static_cast<unsigned long long>(localFirstPage), r.sentMs, r.answeredMs,
                r.answerToRows(), r.rows, r.sentToRows(), r.firstRowsMs,
                r.answerBeforeFirstPaint ? " [the answer came before the first paint: an upper bound]" : "");
  }

  const double goal = median(answerToRows);
  std::printf("medians of %d\n", runs);
  std::printf("  local song list (%d songs): first paint %.1f ms, first rows painted %.1f ms after asking\n", shape.songs,
              median(localPaint), median(localRows));
  std::printf("  streaming song list (%d saved songs): request sent %.1f ms, answer %.1f ms after asking; first rows"
              " painted %.1f ms after the answer, %.1f ms after the request, %.1f ms after asking\n",
              shape.songs, median(sent), median(answered), goal, median(sentToRows), median(openToRows));
  std::printf("  peer QListView over the local titles: first paint with its rows %.1f ms\n", median(peer));
  std::printf("  first rows after asking, streaming / local %.2f; goal (first rows painted < 100 ms after the answer): %s\n",
              median(openToRows) / median(localRows), goal < 100 ? "met" : "missed");
  screens::unregisterStreamingPageSources();
  return 0;
}
