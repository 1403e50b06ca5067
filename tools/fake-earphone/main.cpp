// The fake old-type earphone of the tests run by hand: it makes a pseudo-terminal, prints its
// path (attach it with ORVALO_ACCESSORIES=PATH=jp.co.brevant.vxt7@VX-T47), answers the chip
// kit's packets and prints every request it receives. Commands on standard input:
//   button VALUE        an event packet (VALUE 0-255) in one write
//   split VALUE         the same packet in two writes
//   garbage COUNT       COUNT noise bytes
//   release             the replies held by a hold fault
//   hangup              the device goes; the program ends
// Options: --mixing-constant N (the authorization's, default 0x5C); --image-type-word N,
// --bootloader-version-word N and --guard-word N (the words the chip takes in requests 32, 33
// and 37, default 1, 2 and 0xB007AB1E); --fault ID=KIND, KIND one of drop, hold, wrong-sequence,
// cut, oversize or status:N, for every reply to packet ID.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/InputLines.h"
#include "fakes/earphone/FakeEarphoneChip.h"

namespace {

using Fault = FakeEarphoneChip::Fault;

std::vector<uint8_t> buttonPacket(uint8_t sequence, uint8_t value) {
  return {0x00, sequence, 0x00, 0x00, 0x40, 0x08, 0x82, 0x00, 0x00, 0x00,
          0x01, 0xC8, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, value};
}

bool parseFault(const std::string& text, FakeEarphoneChip& chip) {
  const auto eq = text.find('=');
  if (eq == std::string::npos) return false;
  const long id = std::strtol(text.substr(0, eq).c_str(), nullptr, 0);
  const std::string kind = text.substr(eq + 1);
  if (id < 0 || id > 255) return false;
  if (kind == "drop") chip.script(uint8_t(id), Fault::Drop);
  else if (kind == "hold") chip.script(uint8_t(id), Fault::Hold);
  else if (kind == "wrong-sequence") chip.script(uint8_t(id), Fault::WrongSequence);
  else if (kind == "cut") chip.script(uint8_t(id), Fault::Cut);
  else if (kind == "oversize") chip.script(uint8_t(id), Fault::Oversize);
  else if (kind.rfind("status:", 0) == 0)
    chip.script(uint8_t(id), Fault::Status, -1, uint8_t(std::strtol(kind.c_str() + 7, nullptr, 0)));
  else return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint8_t mixing = 0x5C;
  FakeEarphoneWords words;
  const auto number = [](const char* text) { return uint32_t(std::strtoul(text, nullptr, 0)); };
  std::vector<std::string> faults;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--mixing-constant" && i + 1 < argc) mixing = uint8_t(std::strtol(argv[++i], nullptr, 0));
    else if (arg == "--image-type-word" && i + 1 < argc) words.firmwareImageTypeRequest = number(argv[++i]);
    else if (arg == "--bootloader-version-word" && i + 1 < argc) words.bootloaderVersionRequest = number(argv[++i]);
    else if (arg == "--guard-word" && i + 1 < argc) words.bootloaderGuard = number(argv[++i]);
    else if (arg == "--fault" && i + 1 < argc) faults.push_back(argv[++i]);
    else {
      std::fprintf(stderr,
                   "usage: fake-earphone [--mixing-constant N] [--image-type-word N] [--bootloader-version-word N]"
                   " [--guard-word N] [--fault ID=KIND]...\n");
      return 2;
    }
  }
  FakeEarphoneChip chip(mixing, words);
  if (chip.path().empty()) {
    std::fprintf(stderr, "fake-earphone: no pseudo-terminal\n");
    return 1;
  }
  for (const auto& f : faults)
    if (!parseFault(f, chip)) {
      std::fprintf(stderr, "fake-earphone: bad fault %s\n", f.c_str());
      return 2;
    }
  std::printf("%s\n", chip.path().c_str());
  std::fflush(stdout);

  size_t printed = 0;
  uint8_t sequence = 0;
  InputLines input(STDIN_FILENO);
  const auto printRequests = [&] {
    const auto requests = chip.requests();
    for (; printed < requests.size(); ++printed) {
      const auto& r = requests[printed];
      std::printf("request id=%u seq=%u opcode=%u address=%u length=%zu\n", r.packetId, r.sequence, r.opcode,
                  r.address, r.payload.size());
    }
    std::fflush(stdout);
  };
  for (bool open = true, hungUp = false; open && !hungUp;) {
    printRequests();
    std::vector<std::string> lines;
    open = input.read(100, &lines);
    for (const std::string& line : lines) {
      std::istringstream words(line);
      std::string command;
      long value = 0;
      words >> command >> value;
      if (command == "button") {
        chip.sendRaw(buttonPacket(sequence++, uint8_t(value)));
      } else if (command == "split") {
        const auto p = buttonPacket(sequence++, uint8_t(value));
        chip.sendRaw({p.begin(), p.begin() + 9});
        chip.sendRaw({p.begin() + 9, p.end()});
      } else if (command == "garbage") {
        std::vector<uint8_t> noise(size_t(std::max(0L, std::min(value, 100000L))));
        for (auto& b : noise) b = uint8_t(std::rand());
        chip.sendRaw(noise);
      } else if (command == "release") {
        chip.releaseHeld();
      } else if (command == "hangup") {
        chip.hangUp();
        hungUp = true;
        break;
      } else if (!command.empty()) {
        std::fprintf(stderr, "fake-earphone: unknown command %s\n", command.c_str());
      }
    }
  }
  // What came in since the last look is printed too.
  printRequests();
  return 0;
}
