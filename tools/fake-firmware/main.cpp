// The fake firmware server of the tests, run by hand: it publishes one model's version file and
// the parts of its update, prints the base address (give it as ORVALO_FIRMWARE_BASE_URL) and
// every request it receives, and ends when standard input closes.
//   fake-firmware [--html] [--no-checks] VERSION_PATH DISPLAY_NAME DISPLAY_VERSION [PART=FILE]...
// VERSION_PATH as the DAC table gives it ("VX-C58/version.json"); PART one of firmware, param,
// data, persist.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "fakes/firmware/FakeFirmwareServer.h"

int main(int argc, char** argv) {
  FakeFirmwareServer::Model model;
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--html") {
      model.asHtml = true;
    } else if (arg == "--no-checks") {
      model.withChecks = false;
    } else if (positional.size() >= 3 && arg.find('=') != std::string::npos) {
      const auto eq = arg.find('=');
      std::ifstream in(arg.substr(eq + 1), std::ios::binary);
      if (!in) {
        std::fprintf(stderr, "fake-firmware: cannot read %s\n", arg.c_str() + eq + 1);
        return 2;
      }
      std::stringstream bytes;
      bytes << in.rdbuf();
      model.parts[arg.substr(0, eq)] = bytes.str();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 3) {
    std::fprintf(stderr,
                 "usage: fake-firmware [--html] [--no-checks] VERSION_PATH DISPLAY_NAME DISPLAY_VERSION [PART=FILE]...\n");
    return 2;
  }
  model.displayName = positional[1];
  model.displayVersion = positional[2];
  FakeFirmwareServer server;
  if (!server.server().isListening()) {
    std::fprintf(stderr, "fake-firmware: cannot listen\n");
    return 1;
  }
  server.setModel(positional[0], model);
  std::printf("%s\n", server.baseUrl().c_str());
  std::fflush(stdout);
  size_t printed = 0;
  // Runs until its input ends; the requests of the last moments are printed before it goes.
  for (bool open = true; open;) {
    pollfd in{STDIN_FILENO, POLLIN, 0};
    if (::poll(&in, 1, 200) > 0) {
      char buffer[256];
      if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) open = false;
    }
    const auto requests = server.requests();
    for (; printed < requests.size(); ++printed)
      std::printf("%s %s\n", requests[printed].method.c_str(), requests[printed].target.c_str());
    std::fflush(stdout);
  }
  return 0;
}
