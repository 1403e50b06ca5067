/*
 * Plays files or URLs in order on one named renderer and reports progress as JSON lines.
 * playCommand turns the sources into items, waits for the renderer, starts the first item and then
 * runs the main loop, while the player asks Queue for the items that follow. Queue also holds the
 * finished flag that ends the loop and the status that is returned. Standard input is read on its
 * own thread, but its commands run on the main queue, and the shared alive flag turns away
 * callbacks that come after the run.
 */
#include "PlayCommand.h"

#include <nlohmann/json.hpp>

#include <any>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>

#include "library/model/BaseMediaItem.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/Timer.h"
#include "didl/UPnPTransportInfo.h"
#include "didl/UPnPUtil.h"
#include "playback/renderer/DLNAAudioPlayer.h"
#include "playback/server/HTTPServerManager.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPDevice.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

void printLine(const Json& line) {
  // std::endl flushes, so a program reading the output through a pipe gets each event as it
  // happens.
  std::cout << line.dump() << std::endl;
}

const char* stateName(int state) {
  static const char* const kNames[] = {"",        "STOPPED",          "PLAYING",   "TRANSITIONING",
                                       "PAUSED_PLAYBACK", "PAUSED_RECORDING", "RECORDING", "NO_MEDIA_PRESENT"};
  // The state number is the index into the table, so 2 gives "PLAYING"; a number outside 0 to 7
  // gives an empty name.
  return state >= 0 && state < 8 ? kNames[state] : "";
}

Json errorJson(const platform::Error* error) {
  if (!error) return nullptr;
  return {{"domain", error->domain}, {"code", error->code}, {"description", error->description}};
}

// The queue: each source in turn, the end of the list ends the run.
class Queue : public DLNAAudioPlayerDelegate {
 public:
  std::vector<std::shared_ptr<BaseMediaItem>> items;
  size_t index = 0;
  bool finished = false;
  int status = 0;

  std::shared_ptr<BaseMediaItem> nextPlayMediaItemForDLNAAudioPlayer(DLNAAudioPlayer&) override {
    // playCommand starts item 0 itself, so the first call here returns item 1. With three items
    // the calls give 1, 2 and then null, which leaves index on the last item. Adding 1 to index,
    // not taking 1 from size(), keeps an empty list from wrapping around.
    if (index + 1 >= items.size()) return nullptr;
    return items[++index];
  }
  void dlnaAudioPlayerDidChangedMusicURL(DLNAAudioPlayer&, const platform::Url& url) override {
    printLine({{"event", "track"}, {"index", index}, {"source", url.string()}});
  }
  void dlnaAudioPlayerDidChangePlaying(DLNAAudioPlayer&, bool playing) override {
    printLine({{"event", "playing"}, {"playing", playing}});
  }
  // Any error ends the run (with status 1): nothing here would try again.
  void dlnaAudioPlayerDidOccurError(DLNAAudioPlayer&, const platform::Error* error) override {
    printLine({{"event", "error"}, {"error", errorJson(error)}});
    status = 1;
    finished = true;
  }
  void dlnaAudioPlayerDidFinishPlaying(DLNAAudioPlayer&) override {
    printLine({{"event", "finished"}});
    finished = true;
  }
};

// Returns null for a path that is not an existing regular file. A URL is taken as it stands,
// without checking that it can be reached.
std::shared_ptr<BaseMediaItem> itemFor(const std::string& source) {
  platform::Url url = platform::Url::parse(source);
  if (!url.isValid() || url.scheme().size() < 2) {  // a path (a drive-letter-like scheme is none here)
    std::error_code ec;
    fs::path path = fs::absolute(source, ec);
    if (ec || !fs::is_regular_file(path, ec)) return nullptr;
    url = platform::Url::fileUrl(path);
  }
  auto item = std::make_shared<BaseMediaItem>(std::any(source));
  item->setAssetURL(url);
  item->setTitle(fs::path(url.lastPathComponent()).stem().string());
  return item;
}

}  // namespace

int playCommand(UPnPAVTransportManager& renderers, const std::string& rendererName,
                const std::vector<std::string>& sources, std::chrono::milliseconds limit) {
  Queue queue;
  HTTPServerManager& server = HTTPServerManager::sharedManager();
  for (const std::string& source : sources) {
    auto item = itemFor(source);
    // One bad source refuses the whole list before the renderer is looked for, so nothing has
    // started playing yet.
    if (!item) {
      std::fprintf(stderr, "upnp-cli: no file or URL \"%s\"\n", source.c_str());
      return 2;
    }
    // The files named here are the user's choice: their folders may be served.
    if (item->assetURL().isFileUrl()) server.addAllowedRoot(item->assetURL().filePath().parent_path());
    queue.items.push_back(item);
  }

  std::shared_ptr<UPnPDevice> renderer;
  platform::RunLoop::main().runUntil(
      [&] {
        for (const auto& device : renderers.devices()) {
          // The match is exact, and the loop has no break: if several devices share the name, the
          // last one listed is used.
          if (device->friendlyName() == rendererName) renderer = device;
        }
        return renderer != nullptr;
      },
      limit);
  if (!renderer) {
    std::fprintf(stderr, "upnp-cli: no renderer named \"%s\"\n", rendererName.c_str());
    return 1;
  }

  DLNAAudioPlayer::Services services;
  services.deviceOfUdn = [&renderers](const std::string& udn) { return renderers.deviceOfUdn(udn); };
  DLNAAudioPlayer player(std::move(services));
  player.setDelegate(&queue);
  player.setUdn(renderer->udn());
  // front() needs at least one source, which main ensures by its word count. play() is not tried
  // when the data source is refused.
  if (!player.setDataSource(queue.items.front()) || !player.play()) {
    printLine({{"event", "error"}, {"error", "the first source does not start"}});
    return 1;
  }

  // Commands from standard input, handed to the main queue.
  auto alive = std::make_shared<std::atomic<bool>>(true);
  // getline blocks, so it cannot run on the main thread. The thread is detached because it may
  // still be waiting for a line when the run ends.
  std::thread([alive, &player, &queue] {
    for (std::string line; std::getline(std::cin, line);) {
      if (!alive->load()) return;
      platform::MainQueue::async([alive, line, &player, &queue] {
        // Checked again on the main queue: the run may have ended after the line was read, and
        // player and queue are references to locals of playCommand.
        if (!alive->load()) return;
        bool accepted = false;
        if (line == "pause") {
          accepted = player.pause();
        } else if (line == "play") {
          accepted = player.play();
        } else if (line.rfind("seek ", 0) == 0) {
          // A position that is no number is refused, not read as 0.
          char* end = nullptr;
          // The number starts after the five characters of "seek ". "seek 12.5" is read to its end
          // and passed on; "seek 12x" stops at the x and "seek " reads nothing, so both are
          // refused.
          const double seconds = std::strtod(line.c_str() + 5, &end);
          accepted = end != line.c_str() + 5 && *end == '\0' && player.seekTo(seconds);
        } else if (line == "stop") {
          accepted = player.stop([&queue](DLNAAudioPlayer&, const platform::Error*) { queue.finished = true; });
        }
        printLine({{"event", "command"}, {"command", line}, {"accepted", accepted}});
      });
    }
  }).detach();

  // Once a second: the renderer's transport state and position, and the player's.
  auto printedMetaData = std::make_shared<std::string>();
  auto report = [&, printedMetaData] {
    // The two requests are chained, so a line is printed only after both have answered. A failed
    // transport request still leads to a line, with state 0 and an empty name; a failed position
    // request leaves out relTime and trackURI.
    renderer->getTransportInfo(0, [&, alive](bool ok, std::shared_ptr<UPnPTransportInfo> info,
                                             std::optional<platform::Error>) {
      if (!alive->load()) return;
      int state = ok && info ? int(info->currentTransportState()) : 0;
      renderer->getPositionInfo(0, [&, alive, state, printedMetaData](bool ok, std::shared_ptr<UPnPPositionInfo> position,
                                                     std::optional<platform::Error>) {
        if (!alive->load()) return;
        Json line = {{"state", state},
                     {"stateName", stateName(state)},
                     {"index", queue.index},
                     {"uri", player.uri().value_or("")},
                     {"position", player.currentPosition()},
                     {"isPlaying", player.isPlaying()}};
        if (ok && position) {
          line["relTime"] = UPnPUtil::timeIntervalFromTime(position->relTime());
          line["trackURI"] = position->trackURI();
        }
        // The description goes out once per track, with the first line that knows it.
        if (player.currentURIMetaData() != *printedMetaData) {
          *printedMetaData = player.currentURIMetaData();
          line["metadata"] = *printedMetaData;
        }
        printLine(line);
      });
    });
  };
  platform::Timer timer(std::chrono::seconds(1), true, report);
  // A renderer stopped by someone else ends the run too: nothing would start it again.
  platform::RunLoop::main().runUntil([&] { return queue.finished || player.rendererStopped(); },
                                     std::chrono::hours(24));
  // finished is tested first, so a stop that came with the normal end or the "stop" command does
  // not turn into a failure. If the 24 hours run out with neither condition met, the status stays
  // 0.
  if (!queue.finished && player.rendererStopped()) {
    printLine({{"event", "stopped"}, {"reason", "the renderer stopped playing"}});
    queue.status = 1;
  }
  // Cleared before the locals go out of scope. The callbacks hold their own copy of the shared
  // pointer, so they can still read the flag after this function has returned.
  alive->store(false);
  timer.invalidate();
  return queue.status;
}
