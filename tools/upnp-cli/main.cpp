// upnp-cli: finds the UPnP devices of the local network and drives them from a shell.
//   upnp-cli [--interface IF] [--seconds N] search
//   upnp-cli [--interface IF] [--seconds N] browse NAME [OBJECT_ID]
//   upnp-cli [--interface IF] [--seconds N] transport NAME ACTION [ARG=VALUE...]
//   upnp-cli [--interface IF] [--seconds N] play --renderer NAME FILE|URL...
// search prints one JSON line per device found within N seconds (default 5); browse prints one
// JSON line per page of the container (50 objects a page); transport runs one renderer action
// (SetAVTransportURI URI= METADATA=, Play, Pause, Stop, Seek POSITION=seconds, GetPositionInfo,
// GetTransportInfo, GetVolume, SetVolume VOLUME=) and prints its result. Devices are found by
// friendly name within N seconds (default 10). play plays the files or URLs in turn on the
// renderer (see PlayCommand.h). Exit status 0 on success, 1 on failure, 2 on
// bad usage.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "PlayCommand.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "playback/upnp/UPnPAVTransportManager.h"
#include "playback/upnp/UPnPContentDirectoryManager.h"
#include "playback/upnp/UPnPDeviceManager.h"
#include "playback/upnp/stack/LibUPnPStack.h"

namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// The number of objects asked for in one request. A server may send fewer, so browse takes the
// next start from the page it received and does not add this number itself.
constexpr uint32_t kBrowsePage = 50;

// The command line asked for a search: the network counts as reachable.
class AlwaysReachable : public UPnPNetworkMonitor {
 public:
  // A constant, so the status cannot change during a run.
  int currentReachabilityStatus() const override { return 1; }
  const void* sender() const override { return this; }
};

// Returns the bad-usage status so that callers can write "return usage()". The text goes to
// stderr, which keeps stdout to JSON lines.
int usage() {
  std::fprintf(stderr,
               "usage: upnp-cli [--interface IF] [--seconds N] search\n"
               "       upnp-cli [--interface IF] [--seconds N] browse NAME [OBJECT_ID]\n"
               "       upnp-cli [--interface IF] [--seconds N] transport NAME ACTION [ARG=VALUE...]\n"
               "       upnp-cli [--interface IF] [--seconds N] play --renderer NAME FILE|URL...\n");
  return 2;
}

Json deviceJson(const UPnPDevice& device) {
  // Made an array from the start: a default Json is null, and a device without services would then
  // print null in place of an empty list.
  Json services = Json::array();
  for (const UPnPServiceInfo& service : device.serviceInfos()) services.push_back(service.serviceType());
  return {{"friendlyName", device.friendlyName()}, {"deviceType", device.deviceType()}, {"udn", device.udn()},
          {"address", device.ipaddress()},         {"modelName", device.modelName()},   {"services", services}};
}

// The object type is printed as its enum number, and an object without resources gets an empty
// array.
Json objectJson(const UPnPObject& object) {
  Json resources = Json::array();
  for (const UPnPResource& resource : object.resourceURIs()) {
    resources.push_back({{"uri", resource.URI()},
                         {"protocolInfo", resource.protocolInfo()},
                         {"duration", resource.duration()},
                         {"size", resource.resourceSize()},
                         {"sampleFrequency", resource.sampleFrequency()},
                         {"bitsPerSample", resource.bitsPerSample()}});
  }
  return {{"id", object.ID()},          {"class", object.aClass()},      {"type", int(object.objectType())},
          {"title", object.title()},    {"artists", object.artists()},   {"albums", object.albums()},
          {"resources", resources}};
}

Json errorJson(const std::optional<platform::Error>& error) {
  // No error becomes JSON null, so the "error" key is present in the output on success as well.
  if (!error) return nullptr;
  return {{"domain", error->domain}, {"code", error->code}, {"description", error->description}};
}

// Longer than any action may take (its answer limit), so a device that hangs is reported with
// the action's own error; this is the last bound.
constexpr std::chrono::seconds kAwaitLimit{60};

// Runs the main loop until `handler` was called; false when it was not within the limit.
template <typename Start>
bool await(Start start) {
  // The flag is passed by reference to start, which must hand it on to the callback that sets it.
  // The loop below then runs until that happens.
  bool done = false;
  start(done);
  // False means only that no answer came in time. Whether an answered action succeeded is kept by
  // the caller in its own variables.
  return platform::RunLoop::main().runUntil([&] { return done; }, kAwaitLimit);
}

// The limit in the text comes from kAwaitLimit, so the message follows a change of it: for the
// renderer it now reads "no answer from the renderer within 60 s".
platform::Error noAnswer(const std::string& who) {
  return {"UPnPCliErrorDomain", 0,
          "no answer from the " + who + " within " + std::to_string(kAwaitLimit.count()) + " s", {}};
}

// Returns as soon as a device with exactly this name is known, or null when the limit has passed.
// It takes the base manager type, so browse and transport can share it for media servers and
// renderers.
std::shared_ptr<UPnPDevice> findDevice(UPnPSpecificDeviceManager& manager, const std::string& name,
                                       std::chrono::milliseconds limit) {
  std::shared_ptr<UPnPDevice> found;
  platform::RunLoop::main().runUntil(
      [&] {
        for (const auto& device : manager.devices()) {
          if (device->friendlyName() == name) found = device;
        }
        return found != nullptr;
      },
      limit);
  return found;
}

int search(UPnPDeviceManager& manager, std::chrono::milliseconds limit) {
  // Runs for the full limit, since the number of devices that will answer is not known beforehand.
  // Finding none prints nothing and still counts as success.
  platform::RunLoop::main().runFor(limit);
  for (const auto& device : manager.devices()) std::cout << deviceJson(*device).dump() << "\n";
  return 0;
}

// Prints each page as it arrives. If a later page fails, the earlier lines stand and a line with
// success false follows, with exit status 1.
int browse(UPnPContentDirectoryManager& servers, const std::string& name, const std::string& objectId,
           std::chrono::milliseconds limit) {
  auto server = findDevice(servers, name, limit);
  if (!server) {
    std::fprintf(stderr, "upnp-cli: no media server named \"%s\"\n", name.c_str());
    return 1;
  }
  uint32_t start = 0;
  for (;;) {
    // Declared inside the loop so that each page starts without the result or error of the one
    // before.
    bool success = false;
    std::shared_ptr<UPnPBrowseResult> page;
    std::optional<platform::Error> error;
    const bool answered = await([&](bool& done) {
      server->browseAtObjectId(objectId, 3, start, kBrowsePage, [&](bool ok, auto result, auto failure) {
        success = ok;
        page = result;
        error = failure;
        done = true;
      });
    });
    if (!answered) error = noAnswer("media server");
    // Fills in an error only when there is none yet: a timeout or the server's own error is kept,
    // and a success without a page is reported as a failure too.
    if (!error && (!success || !page)) error = platform::Error{"UPnPCliErrorDomain", 0, "the media server sent no page", {}};
    if (!answered || !success || !page) {
      std::cout << Json{{"success", false}, {"error", errorJson(error)}}.dump() << "\n";
      return 1;
    }
    Json objects = Json::array();
    // A page may come without a result list; it is then printed with an empty objects array.
    if (page->result()) {
      for (const UPnPObject& object : *page->result()) objects.push_back(objectJson(object));
    }
    std::cout << Json{{"startingIndex", start},
                      {"numberReturned", page->numberReturned()},
                      {"totalMatches", page->totalMatches()},
                      {"objects", objects}}
                     .dump()
              << "\n";
    // No value means that the last page has been read. Otherwise the value becomes the start of
    // the next request.
    const std::optional<uint32_t> next = page->nextStartingIndex(start);
    if (!next) return 0;
    start = *next;
  }
}

// The renderer is looked up before the action is examined, so an unknown action is reported only
// once the device is found. Each branch sends one request and leaves its answer in result; refused
// arguments return 2 before anything is sent.
int transport(UPnPAVTransportManager& renderers, const std::string& name, const std::string& action,
              const std::map<std::string, std::string>& arguments, std::chrono::milliseconds limit) {
  auto renderer = findDevice(renderers, name, limit);
  if (!renderer) {
    std::fprintf(stderr, "upnp-cli: no renderer named \"%s\"\n", name.c_str());
    return 1;
  }
  // A missing argument reads as an empty string, so SetAVTransportURI without METADATA passes
  // empty metadata. Seek and SetVolume refuse the empty text themselves.
  auto argument = [&](const std::string& key) {
    auto found = arguments.find(key);
    return found == arguments.end() ? std::string() : found->second;
  };
  Json result;
  // Takes the flag from await and returns the handler for actions that answer with only success
  // and error. The handler sets done last, after result is filled.
  auto plain = [&](bool& done) {
    return [&](bool success, std::optional<platform::Error> error) {
      result = {{"success", success}, {"error", errorJson(error)}};
      done = true;
    };
  };
  bool answered = false;
  constexpr int kRetries = 3;
  if (action == "SetAVTransportURI") {
    answered = await([&](bool& done) { renderer->setAVTransportURI(argument("URI"), argument("METADATA"), kRetries, plain(done)); });
  } else if (action == "Play") {
    answered = await([&](bool& done) { renderer->play(kRetries, plain(done)); });
  } else if (action == "Pause") {
    answered = await([&](bool& done) { renderer->pause(kRetries, plain(done)); });
  } else if (action == "Stop") {
    answered = await([&](bool& done) { renderer->stop(kRetries, plain(done)); });
  } else if (action == "Seek") {
    const std::string text = argument("POSITION");
    char* end = nullptr;
    const double position = std::strtod(text.c_str(), &end);
    // Empty text needs its own test: strtod would return 0 with end at the terminator, which looks
    // like a complete number. "90s" fails on the s, and isfinite refuses "inf" and "nan", which
    // strtod accepts.
    if (text.empty() || *end != '\0' || !std::isfinite(position) || position < 0) {
      std::fprintf(stderr, "upnp-cli: POSITION must be a number of seconds, 0 or more\n");
      return 2;
    }
    answered = await([&](bool& done) { renderer->relativeSeek(position, kRetries, plain(done)); });
  } else if (action == "SetVolume") {
    // Digits only: strtoull would take "-5" as a huge volume.
    const std::string text = argument("VOLUME");
    // At most nine digits means at most 999999999, so the conversion below cannot overflow.
    const bool digits = !text.empty() && text.size() <= 9 &&
                        std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    const uint64_t volume = digits ? std::strtoull(text.c_str(), nullptr, 10) : 0;
    // The renderer's maximum is itself allowed. The digits test comes first because refused text
    // was turned into 0, which would pass the range test.
    if (!digits || volume > renderer->maxVolume()) {
      std::fprintf(stderr, "upnp-cli: VOLUME must be a whole number from 0 to %llu\n",
                   static_cast<unsigned long long>(renderer->maxVolume()));
      return 2;
    }
    answered = await([&](bool& done) { renderer->setVolume(volume, plain(done)); });
  } else if (action == "GetVolume") {
    answered = await([&](bool& done) {
      renderer->getVolume([&](bool success, int64_t volume, auto error) {
        result = {{"success", success}, {"volume", volume}, {"error", errorJson(error)}};
        done = true;
      });
    });
  } else if (action == "GetPositionInfo") {
    answered = await([&](bool& done) {
      renderer->getPositionInfo(kRetries, [&](bool success, auto info, auto error) {
        result = {{"success", success}, {"error", errorJson(error)}};
        // info can be null, and the keys are then left out. relTime is printed as the renderer
        // info gives it, while play converts it with timeIntervalFromTime.
        if (info) {
          result["relTime"] = info->relTime();
          result["trackURI"] = info->trackURI();
        }
        done = true;
      });
    });
  } else if (action == "GetTransportInfo") {
    answered = await([&](bool& done) {
      renderer->getTransportInfo(kRetries, [&](bool success, auto info, auto error) {
        result = {{"success", success}, {"error", errorJson(error)}};
        if (info) {
          // The enum number is printed, the same one that stateName in PlayCommand.cpp turns into
          // a name: 2 stands for PLAYING.
          result["state"] = int(info->currentTransportState());
          result["status"] = int(info->currentTransportStatus());
          result["speed"] = info->currentSpeed();
        }
        done = true;
      });
    });
  } else {
    std::fprintf(stderr, "upnp-cli: unknown action \"%s\"\n", action.c_str());
    return 2;
  }
  // Without an answer result is still null. This makes it an object, which the value() call below
  // needs, since it throws on null.
  if (!answered) result = {{"success", false}, {"error", errorJson(noAnswer("renderer"))}};
  std::cout << result.dump() << "\n";
  return result.value("success", false) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  std::string interfaceName;
  int seconds = 0;
  std::vector<std::string> words;
  // Options are picked out wherever they stand, and the remaining words keep their order. An
  // option in last place has no value to take and is kept as an ordinary word.
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--interface" && i + 1 < argc) {
      interfaceName = argv[++i];
    } else if (word == "--seconds" && i + 1 < argc) {
      seconds = std::atoi(argv[++i]);
      // atoi gives 0 for text that is no number, so this refuses it too. After the loop, seconds
      // is 0 only when the option was not given.
      if (seconds <= 0 || seconds > 3600) return usage();
    } else {
      words.push_back(word);
    }
  }
  if (words.empty()) return usage();
  const std::string& command = words[0];
  // The option wins over the environment variable. With neither set, the stack gets an empty name.
  if (interfaceName.empty()) {
    if (const char* name = std::getenv("ORVALO_NET_INTERFACE")) interfaceName = name;
  }
  // The commands below run the main loop on this thread, so it is registered before the stack and
  // the managers are created.
  platform::MainQueue::setMainThread();
  UPnPDeviceManager manager(std::make_shared<LibUPnPStack>(interfaceName), std::make_shared<AlwaysReachable>());
  if (!manager.hasControlPoint()) {
    std::fprintf(stderr, "upnp-cli: the UPnP stack did not start%s%s\n", interfaceName.empty() ? "" : " on ",
                 interfaceName.c_str());
    return 1;
  }
  UPnPAVTransportManager renderers(manager);
  UPnPContentDirectoryManager servers(manager);
  // A value of 0 selects the default, 5 seconds for search and 10 for the rest. Search uses up the
  // whole time; for the other commands it only bounds the wait for the device.
  const std::chrono::milliseconds limit = std::chrono::seconds(seconds ? seconds : command == "search" ? 5 : 10);
  int status = 2;
  if (command == "search" && words.size() == 1) {
    status = search(manager, limit);
  } else if (command == "browse" && (words.size() == 2 || words.size() == 3)) {
    // "0" is the ID of the root container in the ContentDirectory service, so browse without an ID
    // lists the top level.
    status = browse(servers, words[1], words.size() == 3 ? words[2] : "0", limit);
  } else if (command == "transport" && words.size() >= 3) {
    std::map<std::string, std::string> arguments;
    for (size_t i = 3; i < words.size(); ++i) {
      // Only the first equals sign splits, so "URI=a?x=1" gives the key URI and the value "a?x=1".
      // If a key is repeated, its last value counts.
      const size_t equals = words[i].find('=');
      if (equals == std::string::npos) return usage();
      arguments[words[i].substr(0, equals)] = words[i].substr(equals + 1);
    }
    status = transport(renderers, words[1], words[2], arguments, limit);
  } else if (command == "play" && words.size() >= 4 && words[1] == "--renderer") {
    // The sources start at the fourth word. The test for at least four words ensures one source,
    // which playCommand relies on when it takes the front of its queue.
    status = playCommand(renderers, words[2], std::vector<std::string>(words.begin() + 3, words.end()), limit);
  } else {
    return usage();
  }
  // The answer is out: the process ends now. Stopping the UPnP stack first would wait for the
  // search copies it is still sending, with pauses between them, and for its own shutdown.
  std::cout.flush();
  // _Exit runs no destructors and need not flush, and search, browse and transport end their lines
  // with a plain newline. Without these two flushes, buffered output could be lost.
  std::fflush(nullptr);
  std::_Exit(status);
}
