// The transmitter's firmware upgrade as a job queue: what an image becomes, what each answer does
// to the job in flight, time-outs on the caller's clock, and malformed images refused before
// anything would be sent.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "earphones/lhdc/LhdcFirmware.h"

namespace {

using lhdc::FirmwareUpgrade;

// Words go out low byte first: 0x08004000 becomes 00 40 00 08. The section header fields built
// here are read back in that order.
void putFirmwareWord(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Builds a 16-byte header of four words (magic, index, parameter, data length) followed by the
// data. The length word starts at offset 12, which the malformed-image test patches. Data bytes
// step by 7 from the seed and wrap at 256, so neighbouring bytes differ.
std::vector<uint8_t> section(uint32_t index, uint32_t parameter, size_t length, uint8_t seed = 1) {
  std::vector<uint8_t> out;
  putFirmwareWord(out, lhdc::kImageMagic);
  putFirmwareWord(out, index);
  putFirmwareWord(out, parameter);
  putFirmwareWord(out, uint32_t(length));
  for (size_t i = 0; i < length; ++i) out.push_back(uint8_t(seed + i * 7));
  return out;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// "cmd" or "cmd/sub" per job, "wait" for a job without packet.
std::vector<std::string> describe(const FirmwareUpgrade& f) {
  std::vector<std::string> out;
  for (const auto& job : f.jobs()) {
    if (job.packet.empty()) {
      out.push_back("wait");
      continue;
    }
    // The command is in bytes 0 and 1, low byte first. Command 220 wraps further operations, so
    // byte 5 is added to tell them apart, as in "220/241".
    const int command = job.packet[0] | job.packet[1] << 8;
    out.push_back(command == 220 ? "220/" + std::to_string(job.packet[5]) : std::to_string(command));
  }
  return out;
}

// The reply header is command then payload length, both 16 bits with the low byte first. A payload
// of 129 bytes therefore gives the length bytes 81 00.
std::vector<uint8_t> answer(uint16_t command, std::vector<uint8_t> payload) {
  std::vector<uint8_t> out{uint8_t(command), uint8_t(command >> 8), uint8_t(payload.size()), uint8_t(payload.size() >> 8)};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

TEST(LhdcFirmwareImage, SectionsBecomeJobsInTheDownloadersOrder) {
  FirmwareUpgrade f;
  // Sections 2 and 0: MCU first, then the Bluetooth image; no closing restart.
  ASSERT_TRUE(f.setup(join({section(0, 0, 300), section(2, 0x08004000, 130)})));
  // The 130 bytes of section 2 need two 241 writes and the 300 bytes of section 0 need three 218
  // jobs. Section 2 is first in the list although it stands second in the image.
  EXPECT_EQ(describe(f), (std::vector<std::string>{"223", "220/202", "wait", "220/240", "220/241", "220/241", "1", "2",
                                                   "218", "218", "218", "3", "4"}));
  // Only section 3 of 300 bytes at A: one page erased, writes of 128, 128 and 44 bytes.
  const uint32_t a = 0x08010000;
  ASSERT_TRUE(f.setup(section(3, a, 300)));
  EXPECT_EQ(describe(f), (std::vector<std::string>{"223", "220/202", "wait", "220/240", "220/241", "220/241", "220/241",
                                                   "223", "220/202"}));
  const auto& jobs = f.jobs();
  auto word = [](const std::vector<uint8_t>& p, size_t at) {
    return uint32_t(p[at] | p[at + 1] << 8 | p[at + 2] << 16 | uint32_t(p[at + 3]) << 24);
  };
  EXPECT_EQ(word(jobs[3].packet, 7), a);
  EXPECT_EQ(word(jobs[3].packet, 11), 1u) << "pages";
  const uint32_t lengths[] = {128, 128, 44};
  for (int i = 0; i < 3; ++i) {
    const auto& p = jobs[size_t(4 + i)].packet;
    // Each write carries its own target address, so the third one goes to A + 256 with the
    // remaining 44 bytes. Its packet is 4 + 3 + 8 + 44 + 1 = 60 bytes long.
    EXPECT_EQ(word(p, 7), a + 128u * uint32_t(i));
    EXPECT_EQ(word(p, 11), lengths[i]);
    EXPECT_EQ(p.size(), 4u + 3 + 8 + lengths[i] + 1) << "packet, forward head, address and length, data, spare byte";
  }
  // Both restarts read "220/202" in the job list. Only the first parameter byte, at offset 7,
  // separates the normal restart (2) from the one into the programmer (1).
  EXPECT_EQ(jobs.back().packet[7], 2) << "the closing restart";
  EXPECT_EQ(jobs[1].packet[7], 1) << "the reboot into the programmer";
  // A later section of the same index replaces the earlier one.
  ASSERT_TRUE(f.setup(join({section(4, 0, 10), section(4, 0, 200)})));
  // Three opening jobs, one erase, two writes for 200 bytes (128 and 72) and two closing jobs. Had
  // the 10-byte section been kept as well, it would have added a write of its own.
  EXPECT_EQ(f.jobCount(), 3u + 1 + 2 + 2);
}

// Each image breaks one rule of the format. The overrun case declares 9 data bytes where 8 follow,
// and the 15-byte case is one short of a header. In "good then bad" the first section is valid,
// yet no job may remain from it.
TEST(LhdcFirmwareImage, MalformedImagesAreRefusedWholly) {
  auto badMagic = section(2, 0, 8);
  badMagic[0] ^= 1;
  auto overrun = section(2, 0, 8);
  overrun[12] = 9;
  auto trailing = section(2, 0, 8);
  trailing.push_back(0);
  const std::pair<const char*, std::vector<uint8_t>> cases[] = {
      {"empty", {}},
      {"15 bytes", std::vector<uint8_t>(15, 0xFF)},
      {"bad magic", badMagic},
      {"index 7", section(7, 0, 4)},
      {"section past the end", overrun},
      {"bytes after the last section", trailing},
      {"good then bad", join({section(2, 0, 4), badMagic})},
  };
  for (const auto& [name, image] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(lhdc::img_parser_init(image).has_value());
    FirmwareUpgrade f;
    EXPECT_FALSE(f.setup(image));
    EXPECT_EQ(f.jobCount(), 0u);
  }
}

TEST(LhdcFirmwareImage, Crc32OfIeee8023) {
  const std::string abc = "abc";
  EXPECT_EQ(lhdc::lhdcCrc32(std::span(reinterpret_cast<const uint8_t*>(abc.data()), 3)), 0x352441C2u);
  // Folded chunk by chunk as the download does.
  const uint8_t a[] = {'a'}, bc[] = {'b', 'c'};
  // The CRC of the first chunk is passed in as the start for the next one, and the result must
  // equal a single pass over "abc".
  EXPECT_EQ(lhdc::lhdcCrc32(bc, lhdc::lhdcCrc32(a)), 0x352441C2u);
}

// Stands in for the caller: the clock moves only when a test changes it, and each packet is copied
// so that it can be inspected after the send callback has returned.
struct Pumped {
  FirmwareUpgrade upgrade;
  std::vector<std::vector<uint8_t>> sent;
  int64_t now = 0;
  FirmwareUpgrade::Pump pump() {
    return upgrade.pump(now, [&](std::span<const uint8_t> p) { sent.emplace_back(p.begin(), p.end()); });
  }
};

// Walks the queue up to command 2, then tries one reply to it per case. A reply settles the job
// whatever it says; its verdict shows at the next pump, which either fails or sends the following
// job. Only a one-byte payload of 0 for the same command is accepted here.
TEST(LhdcFirmwarePump, AnswersSettleJobsAndRefusalsFailTheUpgrade) {
  struct Case {
    const char* name;
    std::vector<uint8_t> reply;  // to the Bluetooth start command (2) in flight
    bool fails;
  };
  const Case cases[] = {
      {"accepted", answer(2, {0}), false},
      {"status 1", answer(2, {1}), true},
      {"another command", answer(1, {0}), true},
      {"two bytes", answer(2, {0, 0}), true},
      {"longer than 128 bytes", answer(2, std::vector<uint8_t>(129, 0)), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pumped p;
    ASSERT_TRUE(p.upgrade.setup(section(0, 0, 10)));
    // pause, reboot, wait, prepare: run them with their answers.
    EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);  // pause (2000 ms)
    p.now += 2000;
    EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);  // reboot
    // The reply to a forwarded command repeats its subcommand, here 202, as the third payload
    // byte.
    p.upgrade.parseResponse(answer(220, {204, 0, 202, 0}));
    EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);  // wait 200 ms
    p.now += 200;
    EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);  // prepare
    p.upgrade.parseResponse(answer(1, {0}));
    EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);  // start, in flight
    ASSERT_EQ(p.sent.back()[0], 2);
    // Split over calls: the parser keeps its place.
    const auto& r = c.reply;
    // Three bytes end in the middle of the length field, so the parser has to keep a partial
    // header between calls and leave the job in flight.
    p.upgrade.parseResponse(std::span(r).first(3));
    EXPECT_TRUE(p.upgrade.inFlight());
    p.upgrade.parseResponse(std::span(r).subspan(3));
    EXPECT_FALSE(p.upgrade.inFlight()) << "any complete answer settles the job";
    EXPECT_EQ(p.pump(), c.fails ? FirmwareUpgrade::Pump::Failed : FirmwareUpgrade::Pump::InProgress);
    if (c.fails) {
      EXPECT_EQ(p.upgrade.progress(FirmwareUpgrade::Pump::Failed), 255);
    } else {
      EXPECT_EQ(p.sent.back()[0], 218) << "the next job went out at the next pump";
    }
  }
}

TEST(LhdcFirmwarePump, TimeOutsOnTheCallersClock) {
  Pumped p;
  ASSERT_TRUE(p.upgrade.setup(section(3, 0x08010000, 4)));
  const size_t total = p.upgrade.jobCount();
  ASSERT_GT(total, 1u);
  // The queue holds seven jobs: pause, reboot, wait, erase, one write, pause and restart. The
  // first report is therefore 100 / 7 = 14.
  EXPECT_EQ(*p.upgrade.progress(p.pump()), int(100 / total)) << "the job sent first counts as done";
  p.now += 1999;
  EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);
  EXPECT_EQ(p.sent.size(), 1u) << "the pause still runs";
  p.now += 1;
  EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);
  EXPECT_EQ(p.sent.size(), 2u) << "the reboot went out";
  EXPECT_TRUE(p.upgrade.inFlightAwaitsAnswer());
  // The reboot went out at 2000 ms, so its answer is due before 7000 ms. At 6999 the job is still
  // running and at 7000 it has failed: the limit itself counts as expired.
  p.now += 4999;
  EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::InProgress);
  p.now += 1;
  EXPECT_EQ(p.pump(), FirmwareUpgrade::Pump::Failed) << "no answer to the reboot within 5000 ms";
}

// 16000 bytes make 125 writes of 128 bytes, so one finished job is less than 1 % and rounds down
// to 0.
TEST(LhdcFirmwarePump, AGoodRunReportsRisingProgressThenOneHundred) {
  Pumped p;
  // More than a hundred jobs: the first job sent is under 1 %, so progress starts at 0.
  ASSERT_TRUE(p.upgrade.setup(section(2, 0x08004000, 16000)));
  ASSERT_GT(p.upgrade.jobCount(), 100u);
  std::vector<int> progress;
  // The guard ends the loop if the upgrade stalls, and the checks below then fail instead of the
  // test hanging.
  for (int guard = 0; guard < 1000; ++guard) {
    const auto result = p.pump();
    if (auto v = p.upgrade.progress(result)) progress.push_back(*v);
    if (result != FirmwareUpgrade::Pump::InProgress) break;
    // Jobs that want an answer get one at once, echoing the subcommand from byte 5. The others end
    // by time, and a jump of 2000 ms covers the longest of them, the pause. The echo works because
    // the jobs awaiting an answer for section 2 are forwarded 220 commands.
    if (p.upgrade.inFlightAwaitsAnswer()) {
      const auto& packet = p.sent.back();
      p.upgrade.parseResponse(answer(220, {204, 0, packet[5], 0}));
    } else {
      p.now += 2000;
    }
  }
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  // Equal neighbours are allowed in the sorted check, while the next line demands that 100 is
  // reported exactly once.
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(std::count(progress.begin(), progress.end(), 100), 1);
}

}  // namespace
