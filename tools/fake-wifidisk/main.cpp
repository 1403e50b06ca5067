// Runs the fake Wi-Fi storage device by hand (not installed):
//   fake-wifidisk [--addr 127.0.0.2] [--discovery-port N] [--broadcast ADDR] [--phone-port N]
//                 [--command-port N] [--name TEXT] [--type N] [--no-search] [--no-detail]
//                 [--no-heartbeat] [--tree DIR] [--flags MASK] [--close-after BYTES] [--http-port N]
// --tree names the folder the device paths ("/SD/...") are files of, --flags the function mask the
// device reports (0x40 raw listing, 0x200 delete with progress), --close-after the body bytes after
// which each download is cut, --http-port the port on which it serves the files over HTTP with byte
// ranges (http://ADDR:PORT/SD/...; none without it). A port given as 0 is a free one; without the
// flag the device's own ports are used (27212, 13111). It prints "listening ADDR udp PORT tcp PORT
// http PORT" once bound (http 0 without the HTTP service), then one line per frame received, and
// runs until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fakes/wifidisk/FakeWifiDisk.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

int usage() {
  std::fprintf(stderr,
               "usage: fake-wifidisk [--addr ADDR] [--discovery-port N] [--broadcast ADDR] [--phone-port N]\n"
               "                     [--command-port N] [--name TEXT] [--type N] [--no-search] [--no-detail]\n"
               "                     [--no-heartbeat] [--tree DIR] [--flags MASK] [--close-after BYTES]\n"
               "                     [--http-port N]\n");
  return 2;
}

std::string printable(const std::string& text) {
  std::string out;
  for (const char c : text) out += (static_cast<unsigned char>(c) < 0x20) ? '.' : c;
  return out;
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
    std::printf("listening %s udp %u tcp %u http %u\n", fake.address().c_str(), fake.discoveryPort(), fake.commandPort(),
                fake.httpPort());
    std::fflush(stdout);
    size_t printed = 0;
    while (!stopRequested) {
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
