// wifidisk-cli against the in-process fake device: each command's JSON and the change the
// device records.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fakes/wifidisk/FakeWifiDisk.h"
#include "support/TestSupport.h"
#include "wifidisk/file/FileClient.h"

namespace {

namespace fs = std::filesystem;
using State = FakeWifiDisk::DeviceState;

class WifiDiskCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so a build without the tool reports
    // a skip and not a failure.
    if (!fs::exists(testsupport::toolPath("wifidisk-cli"))) GTEST_SKIP() << "tools/wifidisk-cli is not built";
    tree = testsupport::makeTempDir("device");
    fs::create_directories(tree / "SD" / "Music");
    std::ofstream(tree / "SD" / "Music" / "a.flac") << "flac bytes";
    kit = testsupport::makeTempDir("kit");
    fake.withState([&](State& s) {
      s.root = tree.string();
      // 0x240 is 576 in decimal, the number the connect command is expected to print as
      // functionList.
      s.functionMask = 0x240;
    });
  }
  // Points the tool at the ports the fake really uses. The listen and status ports are given as 0,
  // so no fixed local port has to be free. All runs of one test share the same kit folder.
  testsupport::ToolRun run(const std::string& command) {
    return testsupport::runTool(testsupport::toolPath("wifidisk-cli") + " " + command + " --device 127.0.0.2 --command-port " +
                                std::to_string(fake.commandPort()) + " --device-port " +
                                std::to_string(fake.discoveryPort()) + " --listen-port 0 --status-port 0 --kit " +
                                kit.string());
  }
  FakeWifiDisk fake;
  fs::path tree, kit;
};

TEST_F(WifiDiskCli, CommandsChangeTheDevice) {
  // The output is searched as a substring of what the tool prints. A command that changes nothing
  // leaves changed as nullptr.
  struct Case {
    std::string command;
    std::string output;  // a part of the printed JSON
    std::function<bool()> changed;
  };
  const fs::path local = testsupport::makeTempDir("local");
  std::ofstream(local / "up.bin") << "uploaded";
  // One pass phrase file ends with a newline and the other does not, so both forms are read.
  std::ofstream(local / "phrase-2") << "secret-2\n";
  std::ofstream(local / "phrase-3") << "secret-3";
  // The commands build on one another: mv fills /SD/New, cp copies that folder, rm removes the
  // copy, and get fetches the moved b.flac. Reordering them or leaving one out breaks those that
  // follow.
  const std::vector<Case> cases = {
      {"connect", R"("result":0,"functionList":576)", [&] { return fake.state().statusPort != 0; }},
      {"ls /SD/Music", R"("name":"a.flac")", nullptr},
      {"mkdir /SD/New", R"({"result":0})", [&] { return fs::is_directory(tree / "SD" / "New"); }},
      {"mv /SD/Music/a.flac /SD/New/b.flac", R"({"result":0})", [&] { return fs::exists(tree / "SD" / "New" / "b.flac"); }},
      {"cp /SD/New /SD/Copy", R"({"result":0})", [&] { return fs::exists(tree / "SD" / "Copy" / "b.flac"); }},
      {"exists /SD/Copy/b.flac", R"("exists":true)", nullptr},
      {"rm /SD/Copy", R"({"result":0})", [&] { return !fs::exists(tree / "SD" / "Copy"); }},
      {"get /SD/New/b.flac " + local.string(), R"("result":0)", [&] { return fs::exists(local / "b.flac"); }},
      {"put " + (local / "up.bin").string() + " /SD/up.bin", R"({"result":0})", [&] { return fs::exists(tree / "SD" / "up.bin"); }},
      {"wifi-get", R"("wifi_password":"***")", nullptr},
      {"wifi-set --ssid NewAP --password-file " + (local / "phrase-2").string(), R"({"result":0})",
       [&] { return fakejson::write(fakejson::Value(fake.state().wifi)).find("secret-2") != std::string::npos; }},
      {"ap-join --ssid Home --password-file " + (local / "phrase-3").string() + " --channel 6", R"({"result":0})",
       [&] { return fake.state().joined && fakejson::write(fakejson::Value(fake.state().remoteAp)).find("secret-3") != std::string::npos; }},
      {"ap-get", R"("is_connect")", nullptr},
      {"scan", R"("networks":[])", nullptr},
  };
  for (const Case& c : cases) {
    const auto result = run(c.command);
    EXPECT_EQ(result.status, 0) << c.command << "\n" << result.err;
    EXPECT_NE(result.out.find(c.output), std::string::npos) << c.command << ": " << result.out;
    // A case with nullptr holds an empty std::function, which tests as false; calling it would
    // throw.
    if (c.changed) {
      EXPECT_TRUE(c.changed()) << c.command;
    }
    // All the pass phrases used here begin with "secret-", so one search covers them, including
    // the output of wifi-get, which masks its password as ***.
    EXPECT_EQ(result.out.find("secret-"), std::string::npos) << c.command;
    EXPECT_EQ(result.err.find("fake-session-0001"), std::string::npos) << "a log line names the session";
  }
  // A pass phrase on the command line, which every user could read, is refused before anything is sent.
  const size_t framesBefore = fake.frames().size();
  const auto exposed = run("wifi-set --ssid Open --password secret-4");
  EXPECT_NE(exposed.status, 0);
  EXPECT_NE(exposed.err.find("--password-file"), std::string::npos) << exposed.err;
  // An unchanged frame count shows that the refusal came before any exchange with the device, not
  // after a login.
  EXPECT_EQ(fake.frames().size(), framesBefore);

  // Names that are not UTF-8 print as valid UTF-8.
  std::ofstream(tree / "SD" / "Music" / "bad\xff\xfe.flac") << "x";
  const auto listed = run("ls /SD/Music");
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.out.find("\xff"), std::string::npos);
  // The bytes EF BF BD are the UTF-8 form of U+FFFD, the replacement character, which takes the
  // place of the invalid byte after "bad".
  EXPECT_NE(listed.out.find("bad\xef\xbf\xbd"), std::string::npos) << listed.out;

  // Makes the device answer command 102, the one mkdir sends, with error 5. The tool passes this
  // number on in its JSON and also exits with a non-zero status.
  fake.withState([](State& s) { s.errors[102] = 5; });
  const auto refused = run("mkdir /SD/Other");
  EXPECT_NE(refused.status, 0);
  EXPECT_NE(refused.out.find(R"({"result":5})"), std::string::npos) << refused.out;
}

TEST_F(WifiDiskCli, FailuresOfItsOwnAreToldInWords) {
  struct Case {
    std::string command;
    std::function<void()> hostile;
    std::string output;
  };
  const fs::path local = testsupport::makeTempDir("local");
  // The first case announces 1 << 50 bytes, about 1.1 * 10^15, far more than the test's disk is
  // expected to have free. The second sends a listing of spaces one byte over the reading limit,
  // so the size alone decides and the content is not JSON at all.
  const std::vector<Case> cases = {
      {"get /SD/Music/a.flac " + local.string(), [&] { fake.withState([](State& s) { s.downloadAnnounced = int64_t(1) << 50; }); },
       R"("error":"the file does not fit into the free space of the target folder")"},
      {"ls /SD/Music", [&] { fake.setTcpReply(101, FakeWifiDisk::TcpReply::send(FakeWifiDisk::frame(std::string(kDmRawListingMaxBytes + 1, ' ')))); },
       R"("error":"the listing is larger than this program reads")"},
  };
  for (const Case& c : cases) {
    c.hostile();
    const auto result = run(c.command);
    EXPECT_NE(result.status, 0) << c.command;
    EXPECT_NE(result.out.find(c.output), std::string::npos) << c.command << ": " << result.out;
  }
  // The refused download left nothing in the target folder, not even a partial data file or a
  // record.
  EXPECT_TRUE(fs::is_empty(local));
}

}  // namespace
