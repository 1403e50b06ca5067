// The version file and the decisions on it: the body read as bare JSON or as the text of a web
// page, the version number a four-part update announces (refused rather than wrong), and what the
// user is told for each answer of the server. Its fetch from the fake firmware server: the file or
// the reason there is none, told on the main queue, and the cap on the answer's length, which an
// answer that never ends reaches too. The server's address, which must be https.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "fakes/ManualClock.h"
#include "fakes/firmware/FakeFirmwareServer.h"
#include "platform/MainQueue.h"
#include "platform/RunLoop.h"
#include "platform/net/HttpWorker.h"
#include "settings/firmware/FirmwareSettings.h"
#include "settings/firmware/FirmwareVersionFetch.h"
#include "settings/firmware/FirmwareVersionFile.h"
#include "support/Waits.h"

namespace {

using namespace std::chrono_literals;

std::optional<FirmwareVersionFile> parseVersionText(const std::string& text) {
  return FirmwareVersionFile::parse(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

const std::string kAnyDigest(64, 'a');
constexpr const char* kVersionPath = "VX-C58/version.json";

// A version file padded with spaces to `bytes`.
std::string paddedVersionFile(size_t bytes) {
  const std::string json = R"({"displayName":"VX-C58","displayVersion":"1.2.3"})";
  return json + std::string(bytes - json.size(), ' ');
}

TEST(FirmwareVersionFile, ReadsJsonBareOrAsAWebPage) {
  struct Case {
    const char* name;
    std::string body;
    bool parsed;
    std::string displayVersion;
  };
  const Case cases[] = {
      {"bare JSON", R"({"displayName":"VX-C58","displayVersion":"1.2.3"})", true, "1.2.3"},
      {"a page with entities",
       "<html><head><style>p{x:1}</style><script>var a = {\"x\":1};</script></head><body><!-- c --><p>"
       "{&quot;displayName&quot;:&quot;VX-C58&quot;,&#34;displayVersion&#x22;:&quot;1.0&amp;2&quot;}</p></body></html>",
       true, "1.0&2"},
      {"empty", "", false, ""},
      {"an error page", "<html><body><h1>404 Not Found</h1></body></html>", false, ""},
      {"a JSON array", "[1,2]", false, ""},
      {"cut short", R"({"displayName":"VX-C58")", false, ""},
      {"values of the wrong kind read as absent", R"({"displayName":5,"displayVersion":["1"]})", true, ""},
  };
  for (const auto& c : cases) {
    const auto file = parseVersionText(c.body);
    EXPECT_EQ(file.has_value(), c.parsed) << c.name;
    if (file) {
      EXPECT_EQ(file->displayVersion, c.displayVersion) << c.name;
    }
  }
}

TEST(FirmwareVersionFile, PartChecksAreKeptOnlyWhenUsable) {
  const auto file = parseVersionText(R"({"firmwareURL":"https://h/f.bin","firmwareSize":8192,"firmwareSHA256":")" +
                              std::string(64, 'A') + R"(","paramURL":"https://h/p.bin","paramSize":-1,"paramSHA256":"abc",)"
                              R"("dataURL":"https://h/d.bin","dataSize":999999999999,"persistURL":"https://h/s.bin",)"
                              R"("persistSize":"12","persistSHA256":")" + kAnyDigest + R"("})");
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->firmware.url.empty());
  EXPECT_EQ(*file->firmware.size, 8192u);
  EXPECT_EQ(*file->firmware.sha256, std::string(64, 'a'));  // compared in lower case
  EXPECT_FALSE(file->param.size);                           // negative
  EXPECT_FALSE(file->param.sha256);                         // not 64 digits
  EXPECT_FALSE(file->data.size);                            // past the largest part
  EXPECT_FALSE(file->persist.size);                         // a text, not a number
  EXPECT_TRUE(file->persist.sha256);
  EXPECT_EQ(file->data.url, "https://h/d.bin");
}

// The first three parts make the number; a build number behind them is left out.
TEST(FirmwareVersionFile, VersionNumberIsTheFirstThreePartsOfOneByte) {
  struct Case {
    const char* text;
    std::optional<uint32_t> number;
  };
  const Case cases[] = {
      {"1.2.10", 0x0001020Au},  {"2.0.1", 0x00020001u},   {"255.255.255", 0x00FFFFFFu}, {"0.0.0", 0u},
      {"2.0.1.5", 0x00020001u}, {"1.2.3.4.5", 0x00010203u}, {"1.2.3.rc1", 0x00010203u},
      {"1.2", std::nullopt},    {"1.2.", std::nullopt},      {"1.256.0", std::nullopt},    {"a.b.c", std::nullopt},
      {"1..2", std::nullopt},   {"-1.2.3", std::nullopt},    {"1.2.3 ", std::nullopt},     {"", std::nullopt},
      {"0001.2.3", std::nullopt}, {"1.2.256.0", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(firmwareVersionNumber(c.text), c.number) << c.text;
}

TEST(FirmwareVersionFile, HtmlTextKeepsPlainTextAndStrayBrackets) {
  EXPECT_EQ(firmwareHtmlText("a < b && c > d"), "a < b && c > d");
  EXPECT_EQ(firmwareHtmlText("<b>x</b>&lt;&#9731;&bogus;"), "x<\xE2\x98\x83&bogus;");
  EXPECT_EQ(firmwareHtmlText("x<script>never</SCRIPT>y<p"), "xy");
}

// Each '&' without a ';' close behind it once looked for one to the end of the text: a page of
// them cost its length squared, hours for this one, which one pass reads at once. The references
// at the edge of the longest decoded length show the look-ahead is still long enough.
TEST(FirmwareVersionFile, HtmlTextOfAmpersandsIsReadInOnePass) {
  const size_t ampersands = size_t(16) << 20;
  std::string page(ampersands, '&');
  page += "&amp;&#x00010FFFF;&#x000010FFFF;";
  const std::string text = firmwareHtmlText(page);
  ASSERT_EQ(text.size(), ampersands + 1 + 4 + 14);
  EXPECT_EQ(text.find_first_not_of('&'), ampersands + 1);
  EXPECT_EQ(text.substr(ampersands + 1), "\xF4\x8F\xBF\xBF&#x000010FFFF;");
}

// The cap is on the answer as it came, markup and padding included.
TEST(FirmwareVersionFile, AnAnswerPastTheCapIsNotRead) {
  EXPECT_TRUE(parseVersionText(paddedVersionFile(FirmwareVersionFile::kMaxFileBytes)));
  EXPECT_FALSE(parseVersionText(paddedVersionFile(FirmwareVersionFile::kMaxFileBytes + 1)));
  EXPECT_FALSE(parseVersionText(std::string(FirmwareVersionFile::kMaxFileBytes + 1, '&')));
}

// Held by the completion, which may outlive a failed test.
struct Outcome {
  bool ended = false;
  bool onMain = false;
  FirmwareVersionFetch::Result result;
};

TEST(FirmwareVersionFetch, TellsTheFileOrWhyThereIsNone) {
  const size_t cap = FirmwareVersionFile::kMaxFileBytes;
  // Past the cap, sending a byte now and then: only a fetch that stops itself ends.
  fakehttp::Response endless = fakehttp::Response::text(200, std::string(4 * cap, '&'), "text/html");
  endless.sendLength = false;
  endless.stallAt = 2 * cap;
  endless.stallTrickle = 100ms;
  struct Case {
    const char* name;
    std::function<void(FakeFirmwareServer&)> serve;
    std::optional<long> error;  // none: the file is read
    std::string address;        // the fake's version file when empty
  };
  const Case cases[] = {
      {"a version file at the cap", [&](FakeFirmwareServer& s) { s.setRawFile(kVersionPath, paddedVersionFile(cap)); },
       std::nullopt, ""},
      {"a version file past the cap",
       [&](FakeFirmwareServer& s) { s.setRawFile(kVersionPath, paddedVersionFile(cap + 1)); },
       kFirmwareVersionFileTooLong, ""},
      {"an answer that never ends",
       [&](FakeFirmwareServer& s) { s.scriptResponse("/fw/" + std::string(kVersionPath), endless); },
       kFirmwareVersionFileTooLong, ""},
      {"an error page", [](FakeFirmwareServer&) {}, kFirmwareVersionFileUnreadable, ""},
      {"plain http to another machine", [](FakeFirmwareServer&) {}, platform::kHttpErrorUnsupportedURL,
       "http://fw.example.com/fw/VX-C58/version.json"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeFirmwareServer server;
    c.serve(server);
    auto outcome = std::make_shared<Outcome>();
    const std::string url = c.address.empty() ? server.baseUrl() + "/fw/" + kVersionPath : c.address;
    FirmwareVersionFetch::fetch(url, [outcome](const FirmwareVersionFetch::Result& result) {
      outcome->onMain = platform::MainQueue::isMainThread();
      outcome->result = result;
      outcome->ended = true;
    });
    ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->ended; }, testsupport::kHangLimit));
    EXPECT_TRUE(outcome->onMain);
    const auto& result = outcome->result;
    if (!c.error) {
      EXPECT_FALSE(result.error);
      EXPECT_TRUE(result.file && result.file->displayVersion == "1.2.3");
      continue;
    }
    EXPECT_FALSE(result.file);
    EXPECT_TRUE(result.error);
    if (!result.error) continue;
    EXPECT_EQ(result.error->domain, FirmwareVersionFetchErrorDomain);
    EXPECT_EQ(result.error->code, *c.error) << result.error->description;
    if (*c.error == kFirmwareVersionFileTooLong) {
      EXPECT_NE(result.error->description.find("256 KiB"), std::string::npos);
    }
  }
}

// A version answer dripping without end, never idle and never past the cap, is given up once the
// whole request has taken six times the time-out, as the version checks' manager limits every
// answer; the worker's clock is the test's.
TEST(FirmwareVersionFetch, AnAnswerThatNeverEndsUnderTheCapIsGivenUp) {
  FakeFirmwareServer server;
  fakehttp::Response dripping = fakehttp::Response::text(200, std::string(FirmwareVersionFile::kMaxFileBytes / 2, '&'), "text/html");
  dripping.sendLength = false;
  dripping.stallAt = 16;
  dripping.stallTrickle = 20ms;
  server.scriptResponse("/fw/" + std::string(kVersionPath), dripping);
  ManualClock clock;
  auto worker = platform::HttpWorker::create(clock);
  auto outcome = std::make_shared<Outcome>();
  FirmwareVersionFetch::fetch(server.baseUrl() + "/fw/" + kVersionPath,
                              [outcome](const FirmwareVersionFetch::Result& result) {
                                outcome->result = result;
                                outcome->ended = true;
                              },
                              worker);
  // Two seconds of the worker's time at a time, each after the answer's next drops arrived.
  for (int step = 0; step < 60 && !outcome->ended; ++step) {
    platform::RunLoop::main().runUntil([&] { return outcome->ended; }, 200ms);
    clock.advance(2000ms);
  }
  ASSERT_TRUE(platform::RunLoop::main().runUntil([&] { return outcome->ended; }, testsupport::kHangLimit));
  ASSERT_TRUE(outcome->result.error);
  EXPECT_EQ(outcome->result.error->code, platform::kHttpErrorTimedOut) << outcome->result.error->description;
  server.server().releaseStalls();
}

// What the user is told, in the order the rules are tried.
TEST(FirmwareCheckDecision, Table) {
  using O = FirmwareCheckOutcome;
  using K = FirmwareUpdateKind;
  const FirmwarePartFile verifiable{"https://h/f.bin", 10, kAnyDigest};
  const FirmwarePartFile unchecked{"https://h/f.bin", std::nullopt, std::nullopt};
  const auto file = [&](std::string name, std::string version, FirmwarePartFile firmware, bool fourPart = false,
                        bool checks = true) {
    FirmwareVersionFile f;
    f.displayName = std::move(name);
    f.displayVersion = std::move(version);
    f.firmware = std::move(firmware);
    if (fourPart) f.param = f.data = f.persist = checks ? verifiable : unchecked;
    return std::optional<FirmwareVersionFile>(f);
  };
  struct Case {
    const char* name;
    std::optional<FirmwareVersionFile> file;
    std::string model;
    int64_t type;
    O outcome;
    K kind;
    uint32_t version;
  };
  const Case cases[] = {
      {"no answer", std::nullopt, "VX-C58", 2, O::NetworkError, K::None, 0},
      {"USB audio, whatever the file", file("VX-OTHER", "9.9.9", verifiable), "VX-C58", 4, O::LatestVersion, K::None, 0},
      {"another model's file", file("VX-K84", "2.0.0", verifiable), "VX-C58", 2, O::NetworkError, K::None, 0},
      {"same version", file("VX-C58", "1.0.0", verifiable), "VX-C58", 2, O::LatestVersion, K::None, 0},
      {"no firmware address", file("VX-C58", "2.0.0", {}), "VX-C58", 2, O::NewFirmwareNotice, K::None, 0},
      {"the model without updates here", file("VX-T47", "2.0.0", verifiable), "VX-T47", 2, O::NewFirmwareNotice, K::None, 0},
      {"single image", file("VX-C58", "2.0.0", verifiable), "VX-C58", 2, O::UpdateConfirmation, K::SingleImage, 0},
      // Without lengths and digests (the server's own files): the update is offered all the same.
      {"single image without checks", file("VX-C58", "2.0.0", unchecked), "VX-C58", 2, O::UpdateConfirmation,
       K::SingleImage, 0},
      {"four parts", file("VX-K84", "2.0.1", verifiable, true), "VX-K84", 2, O::UpdateConfirmation, K::FourPart,
       0x00020001},
      {"four parts without checks", file("VX-K84", "2.0.1", verifiable, true, false), "VX-K84", 2,
       O::UpdateConfirmation, K::FourPart, 0x00020001},
      {"four parts, version not a number", file("VX-K84", "2.0", verifiable, true), "VX-K84", 2, O::NetworkError,
       K::None, 0},
      {"four parts, a four-part version", file("VX-K84", "2.0.1.5", verifiable, true), "VX-K84", 2,
       O::UpdateConfirmation, K::FourPart, 0x00020001},
  };
  for (const auto& c : cases) {
    const auto d = decideFirmwareCheck(c.file, c.model, "1.0.0", c.type);
    EXPECT_EQ(d.outcome, c.outcome) << c.name;
    EXPECT_EQ(d.kind, c.kind) << c.name;
    EXPECT_EQ(d.version, c.version) << c.name;
  }
  auto missingParam = file("VX-K84", "2.0.1", verifiable, true);
  missingParam->param = {};
  EXPECT_EQ(decideFirmwareCheck(missingParam, "VX-K84", "1.0.0", 2).outcome, O::NetworkError);
}

TEST(FirmwareCheckDecision, OnlyAMakersDeviceWithARecordIsAsked) {
  EXPECT_TRUE(canCheckFirmware(4, true, true));
  EXPECT_TRUE(canCheckFirmware(2, true, true));
  EXPECT_FALSE(canCheckFirmware(5, true, true));
  EXPECT_FALSE(canCheckFirmware(4, false, true));
  EXPECT_FALSE(canCheckFirmware(4, true, false));
}

// The version file says what is written to the device: its server is reached over https, plain
// http only on this machine (the tests' fake). Any other address counts as unset, with its reason.
TEST(FirmwareSettings, OnlyHttpsOrThisMachineIsUsed) {
  struct Case {
    const char* address;
    bool used;
  };
  const Case cases[] = {
      {"https://fw.example.com", true},
      {"https://fw.example.com/base/", true},
      {"http://127.0.0.1:9", true},
      {"http://127.3.4.5", true},
      {"http://localhost:8080/", true},
      {"HTTP://LOCALHOST", true},
      {"http://[::1]:8080", true},
      {"http://fw.example.com", false},
      {"http://10.0.0.1:9", false},
      {"http://127.0.0.1.example.com", false},
      {"http://localhost.example.com", false},
      {"http://127.0.0.1@fw.example.com", false},
      {"http://[::2]", false},
      {"ftp://127.0.0.1", false},
      {"fw.example.com", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    ::setenv("ORVALO_FIRMWARE_BASE_URL", c.address, 1);
    const auto problem = FirmwareSettings::firmwareBaseUrlProblem();
    if (c.used) {
      std::string base = c.address;
      while (base.back() == '/') base.pop_back();
      EXPECT_EQ(FirmwareSettings::firmwareBaseUrl(), base);
      EXPECT_EQ(problem, std::nullopt);
    } else {
      EXPECT_EQ(FirmwareSettings::firmwareBaseUrl(), std::nullopt);
      EXPECT_EQ(FirmwareSettings::versionFileUrl("VX-C58/version.json"), std::nullopt);
      ASSERT_TRUE(problem);
      EXPECT_NE(problem->find(c.address), std::string::npos) << *problem;
      EXPECT_NE(problem->find("https"), std::string::npos) << *problem;
    }
  }
  ::unsetenv("ORVALO_FIRMWARE_BASE_URL");
}

TEST(FirmwareSettings, BaseAddressFromTheEnvironment) {
  ::setenv("ORVALO_FIRMWARE_BASE_URL", "http://127.0.0.1:9/", 1);
  EXPECT_EQ(FirmwareSettings::versionFileUrl("VX-C58/version.json"), "http://127.0.0.1:9/fw/VX-C58/version.json");
  EXPECT_EQ(FirmwareSettings::versionFileUrl(""), std::nullopt);
  ::setenv("ORVALO_FIRMWARE_BASE_URL", "", 1);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  ::setenv("XDG_CONFIG_HOME", "/nonexistent-orvalo-config", 1);
  EXPECT_EQ(FirmwareSettings::firmwareBaseUrl(), std::nullopt);
  if (config) ::setenv("XDG_CONFIG_HOME", config, 1);
  else ::unsetenv("XDG_CONFIG_HOME");
  ::unsetenv("ORVALO_FIRMWARE_BASE_URL");
}

}  // namespace
