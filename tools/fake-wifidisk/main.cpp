// Runs the fake Wi-Fi storage device by hand (not installed):
//   fake-wifidisk [--addr 127.0.0.2] [--discovery-port N] [--broadcast ADDR] [--phone-port N]
//                 [--command-port N] [--name TEXT] [--type N] [--no-search] [--no-detail]
//                 [--no-heartbeat] [--tree DIR] [--flags MASK] [--close-after BYTES] [--http-port N]
//                 [--heavy-login BYTES]
// --tree names the folder the device paths ("/SD/...") are files of, --flags the function mask the
// device reports (0x40 raw listing, 0x200 delete with progress), --close-after the body bytes after
// which each download is cut, --http-port the port on which it serves the files over HTTP with byte
// ranges (http://ADDR:PORT/SD/...; none without it), --heavy-login the length of a login reply
// padded with empty objects (a reply that is short to send and costly to parse). A port given as 0 is a free one; without the
// flag the device's own ports are used (27212, 13111). It prints "listening ADDR udp PORT tcp PORT
// http PORT" once bound (http 0 without the HTTP service), then one line per frame received, and
// runs until SIGINT or SIGTERM. --hostile SEED turns to a new fault every few seconds, chosen from
// the seed (dripped and silent replies, trickled, stalled, cut and oversized downloads, copies and
// deletes that never end or lose their last reply, empty listings, cut uploads, no heartbeat), and
// prints each as "fault NAME".
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "fakes/wifidisk/FakeWifiDisk.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: fake-wifidisk [--addr ADDR] [--discovery-port N] [--broadcast ADDR] [--phone-port N]\n"
               "                     [--command-port N] [--name TEXT] [--type N] [--no-search] [--no-detail]\n"
               "                     [--no-heartbeat] [--tree DIR] [--flags MASK] [--close-after BYTES]\n"
               "                     [--http-port N] [--heavy-login BYTES] [--hostile SEED]\n");
  return 2;
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) out += (static_cast<unsigned char>(c) < 0x20) ? '.' : c;
  return out;
}

// The faults of the hostile mode: each sets itself up from the device's normal answers.
struct Fault {
  const char* name;
  std::function<void(FakeWifiDisk&)> apply;
};

std::vector<Fault> hostileFaults() {
  using Reply = FakeWifiDisk::TcpReply;
  const std::string loginReply = FakeWifiDisk::frame(
      R"({"header":{"cmd":2,"seq":0,"error":0},"data":[{"session":"fake-session-0001"},{"ver":"1.0"},)"
      R"({"statusFlag":31},{"funcListFlag":1},{"databaseSign":7}]})");
  return {
      {"none", [](FakeWifiDisk&) {}},
      {"login dripped", [loginReply](FakeWifiDisk& f) { f.setTcpReply(2, Reply::drip(loginReply, std::chrono::milliseconds(400))); }},
      {"every reply withheld", [](FakeWifiDisk& f) { f.setTcpReply(-1, Reply::silence()); }},
      {"every connection closed", [](FakeWifiDisk& f) { f.setTcpReply(-1, Reply::closeAtConnect()); }},
      {"download trickled", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.downloadTrickleGapMs = 500; }); }},
      {"download stalled", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.downloadStallAfter = 4096; }); }},
      {"download cut", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.downloadCloseAfter = 10000; }); }},
      {"download of 1 TiB", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.downloadAnnounced = int64_t(1) << 40; }); }},
      {"download longer than announced", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.downloadLengthDelta = -100; }); }},
      {"copies and deletes never end", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.endlessProgressGapMs = 300; }); }},
      {"last reply in two parts", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.finalReplyGapMs = 900; }); }},
      {"delete closes without its reply", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.deleteCloseWithoutFinal = true; }); }},
      {"every listing empty", [](FakeWifiDisk& f) {
         f.withState([](auto& s) { s.listedAsEmptyFolder = {"/SD", "/SD/Music", "/SD/Music/a.flac"}; });
       }},
      {"upload cut", [](FakeWifiDisk& f) { f.withState([](auto& s) { s.uploadCloseAfter = 2000; }); }},
      {"no heartbeat, no details", [](FakeWifiDisk& f) {
         f.setAnswerHeartbeat(false);
         f.setAnswerDetail(false);
       }},
  };
}

// The device's login reply with a member of empty objects before it, `length` bytes in all.
std::string heavyLoginReply(size_t length) {
  const std::string tail =
      R"(],"header":{"cmd":2,"seq":0,"error":0},"data":[{"session":"fake-session-0001"},{"ver":"1.0"},)"
      R"({"statusFlag":31},{"funcListFlag":1},{"databaseSign":7}]})";
  std::string text = R"({"pad":[{})";
  while (text.size() + 3 + tail.size() <= length) text += ",{}";
  text += std::string(length > text.size() + tail.size() ? length - text.size() - tail.size() : 0, ' ');
  return text + tail;
}

// Back to the device's own answers before the next fault.
void clearFaults(FakeWifiDisk& fake, bool detail, bool heartbeat, long long closeAfter) {
  fake.clearTcpReply(-1);
  fake.clearTcpReply(2);
  fake.setAnswerHeartbeat(heartbeat);
  fake.setAnswerDetail(detail);
  fake.withState([&](FakeWifiDisk::DeviceState& s) {
    s.downloadTrickleGapMs = 0;
    s.downloadStallAfter = -1;
    s.downloadCloseAfter = closeAfter;
    s.downloadAnnounced.reset();
    s.downloadLengthDelta = 0;
    s.endlessProgressGapMs = 0;
    s.finalReplyGapMs = 0;
    s.deleteCloseWithoutFinal = false;
    s.listedAsEmptyFolder.clear();
    s.uploadCloseAfter = -1;
  });
}

}  // namespace

int main(int argc, char** argv) {
  FakeWifiDisk::Options options;
  options.phonePort = 27213;
  std::string name = "Fake Disk";
  int type = 1;
  bool search = true, detail = true, heartbeat = true;
  std::string tree;
  int flags = -1;
  long long closeAfter = -1;
  bool discoveryPortGiven = false, commandPortGiven = false;
  options.httpPort = -1;
  long long hostileSeed = -1;
  long long heavyLogin = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--addr" && hasValue) options.address = argv[++i];
    else if (arg == "--discovery-port" && hasValue) {
      options.discoveryPort = uint16_t(std::atoi(argv[++i]));
      discoveryPortGiven = true;
    }
    else if (arg == "--broadcast" && hasValue) options.broadcastAddress = argv[++i];
    else if (arg == "--phone-port" && hasValue) options.phonePort = uint16_t(std::atoi(argv[++i]));
    else if (arg == "--command-port" && hasValue) {
      options.commandPort = uint16_t(std::atoi(argv[++i]));
      commandPortGiven = true;
    } else if (arg == "--http-port" && hasValue) options.httpPort = std::atoi(argv[++i]);
    else if (arg == "--name" && hasValue) name = argv[++i];
    else if (arg == "--type" && hasValue) type = std::atoi(argv[++i]);
    else if (arg == "--no-search") search = false;
    else if (arg == "--no-detail") detail = false;
    else if (arg == "--no-heartbeat") heartbeat = false;
    else if (arg == "--tree" && hasValue) tree = argv[++i];
    else if (arg == "--flags" && hasValue) flags = int(std::strtol(argv[++i], nullptr, 0));
    else if (arg == "--close-after" && hasValue) closeAfter = std::atoll(argv[++i]);
    else if (arg == "--hostile" && hasValue) hostileSeed = std::atoll(argv[++i]);
    else if (arg == "--heavy-login" && hasValue) heavyLogin = std::atoll(argv[++i]);
    else return usage();
  }
  if (!discoveryPortGiven && options.broadcastAddress.empty()) options.discoveryPort = 27212;
  if (!commandPortGiven) options.commandPort = 13111;

  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  try {
    FakeWifiDisk fake(options);
    using namespace fakejson;
    fake.setDetails(Object{{"device_name", name}, {"mac", "02:00:00:00:00:02"}, {"device_id", "FAKE-0001"},
                           {"p2pUuid", "p2p-0001"}, {"port", int(fake.commandPort())}, {"suppServ", 7},
                           {"miscellaneous", "none"}, {"type", type}});
    fake.setAnswerSearch(search);
    fake.setAnswerDetail(detail);
    fake.setAnswerHeartbeat(heartbeat);
    fake.withState([&](FakeWifiDisk::DeviceState& s) {
      s.root = tree;
      if (flags >= 0) s.functionMask = flags;
      s.downloadCloseAfter = closeAfter;
    });
    if (heavyLogin > 0)
      fake.setTcpReply(2, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(heavyLoginReply(size_t(heavyLogin)))));
    std::printf("listening %s udp %u tcp %u http %u\n", fake.address().c_str(), fake.discoveryPort(), fake.commandPort(),
                fake.httpPort());
    std::fflush(stdout);
    size_t printed = 0;
    std::mt19937_64 random(uint64_t(std::max(0LL, hostileSeed)));
    const std::vector<Fault> faults = hostileSeed >= 0 ? hostileFaults() : std::vector<Fault>{};
    auto nextFault = std::chrono::steady_clock::now();
    while (!stopRequested) {
      if (!faults.empty() && std::chrono::steady_clock::now() >= nextFault) {
        clearFaults(fake, detail, heartbeat, closeAfter);
        const Fault& fault = faults[std::uniform_int_distribution<size_t>(0, faults.size() - 1)(random)];
        fault.apply(fake);
        std::printf("fault %s\n", fault.name);
        nextFault = std::chrono::steady_clock::now() +
                    std::chrono::seconds(std::uniform_int_distribution<int>(3, 12)(random));
      }
      fake.waitUntil([&] { return stopRequested || fake.frames().size() > printed; }, std::chrono::milliseconds(200));
      const auto frames = fake.frames();
      for (; printed < frames.size(); ++printed)
        std::printf("%s %s cmd %d: %s\n", frames[printed].tcp ? "tcp" : "udp", frames[printed].from.c_str(),
                    frames[printed].cmd, printable(frames[printed].text).c_str());
      std::fflush(stdout);
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake-wifidisk: %s\n", error.what());
    return 1;
  }
  return 0;
}
