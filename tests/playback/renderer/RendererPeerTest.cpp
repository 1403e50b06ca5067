// upnp-cli play against the real renderer of the UPnP peer rig (gmediarender in a network
// namespace of the test's own): a queue of two FLAC files plays through our HTTP server, with a
// seek, a pause and a resume on the way, and the second file (a name with "&") follows the first;
// a WAV, an MP3 and a FLAC play one after the other, each described with its own type.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <iostream>
#include <vector>
#include <string>

#include "../upnp/UPnPPeerRig.h"
#include "didl/XmlParser.h"
#include "support/TestSupport.h"

extern char** environ;

namespace {

using Json = nlohmann::json;

// The tool with its standard input and output on pipes.
class CliProcess {
 public:
  explicit CliProcess(std::vector<std::string> args) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    input_ = in[1];
    output_ = out[0];
  }
  ~CliProcess() {
    if (input_ >= 0) ::close(input_);
    if (pid_ > 0 && !exited_) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (output_ >= 0) ::close(output_);
  }
  bool running() const { return pid_ > 0; }
  void send(const std::string& line) {
    std::string text = line + "\n";
    (void)!::write(input_, text.data(), text.size());
  }
  // The next JSON line; none at the end of the output or when nothing comes within a failure
  // detector's limit.
  std::optional<Json> next() {
    while (true) {
      size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        std::string line = buffer_.substr(0, end);
        buffer_.erase(0, end + 1);
        lines.push_back(line);
        Json parsed = Json::parse(line, nullptr, false);
        if (parsed.is_discarded()) continue;
        return parsed;
      }
      pollfd fd{output_, POLLIN, 0};
      if (::poll(&fd, 1, 60000) <= 0) return std::nullopt;
      char chunk[4096];
      ssize_t got = ::read(output_, chunk, sizeof chunk);
      if (got <= 0) return std::nullopt;
      buffer_.append(chunk, size_t(got));
    }
  }
  // Reads lines until one satisfies `condition`; false at the end of the output or after a
  // failure detector's limit.
  bool until(const std::function<bool(const Json&)>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
    while (std::chrono::steady_clock::now() < deadline) {
      auto line = next();
      if (!line) return false;
      if (!line->value("metadata", "").empty()) metadata.push_back(line->value("metadata", ""));
      if (condition(*line)) return true;
    }
    return false;
  }
  int wait() {
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::vector<std::string> lines;
  std::vector<std::string> metadata;

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool exited_ = false;
  std::string buffer_;
};

std::string history(const CliProcess& cli) {
  std::string text;
  for (const auto& line : cli.lines) text += line.substr(0, 300) + "\n";
  return text;
}

// The renderer's own account, for a failure's message.
std::string rendererLog(const UPnPPeerRig& rig) {
  return testsupport::capture("tail -c 3000 '" + rig.rendererLog().string() + "'");
}

// One play of the queue on the renderer called `name`. Faults are collected, not reported: if
// the renderer died of its own abort meanwhile, they are its, and the caller plays again.
void playQueue(UPnPPeerRig& rig, const std::string& name, const std::string& first, const std::string& second,
               std::vector<std::string>& faults) {
  CliProcess cli({std::string(testsupport::binaryDir()) + "/tools/upnp-cli/upnp-cli", "--interface",
                  UPnPPeerRig::kAppInterface, "--seconds", "30", "play", "--renderer", name, first, second});
  if (!cli.running()) return faults.push_back("upnp-cli did not start");
  auto fault = [&](const std::string& what) { faults.push_back(what + "\n" + history(cli) + rendererLog(rig)); };
  // Waits for a line, giving up at once when the renderer has died.
  auto until = [&](const std::function<bool(const Json&)>& condition) {
    return cli.until([&](const Json& line) { return !rig.rendererEnded().empty() || condition(line); }) &&
           rig.rendererEnded().empty();
  };
  auto playing = [](const Json& line, size_t index, double from) {
    return line.value("stateName", "") == "PLAYING" && line.value("index", size_t(99)) == index &&
           line.value("relTime", -1.0) >= from;
  };

  // The renderer fetches the first file from our server and its position advances.
  if (!until([&](const Json& line) { return playing(line, 0, 1); })) return fault("the first file never played");
  Json line = Json::parse(cli.lines.back());
  std::string uri = line.value("uri", "");
  if (!uri.starts_with("http://10.77.0.2:")) fault("the file's address is not our server's: " + uri);
  if (line.value("trackURI", "") != uri) fault("the renderer plays another address: " + line.value("trackURI", ""));

  // A seek far ahead jumps there: the position never passes through the seconds between.
  cli.send("seek 8");
  if (!until([](const Json& line) { return line.value("command", "") == "seek 8"; })) return fault("no seek");
  bool passedBetween = false;
  if (!until([&](const Json& line) {
        double rel = line.value("relTime", -1.0);
        if (line.value("index", 99) == 0 && rel >= 5 && rel < 8) passedBetween = true;
        return rel >= 8 && line.value("index", 99) == 0;
      }))
    return fault("the position never reached the seek's 8 s");
  if (passedBetween) fault("the position passed through the seconds before the seek's");

  // Pause holds the position; play goes on from it.
  cli.send("pause");
  if (!until([](const Json& line) { return line.value("stateName", "") == "PAUSED_PLAYBACK"; }))
    return fault("never PAUSED_PLAYBACK");
  double held = Json::parse(cli.lines.back()).value("relTime", -1.0);
  if (!until([](const Json& line) { return line.contains("state"); })) return fault("no state after the pause");
  if (Json::parse(cli.lines.back()).value("relTime", -2.0) != held) fault("the paused position moved");
  cli.send("play");
  if (!until([&](const Json& line) { return playing(line, 0, held + 1); })) return fault("play did not go on");

  // The second file follows at the end of the first, its name encoded in its URL.
  if (!until([&](const Json& line) {
        return playing(line, 1, 1) && line.value("uri", "").ends_with("/Tom%20%26%20Jerry.flac");
      }))
    return fault("the second file never played");
  if (!until([](const Json& line) { return line.value("event", "") == "finished"; })) return fault("never finished");
  if (const int status = cli.wait(); status != 0) fault("upnp-cli exited with " + std::to_string(status));

  // Each track's description was well-formed; the second names its title with the "&" escaped.
  if (cli.metadata.size() != 2u) return fault("descriptions: " + std::to_string(cli.metadata.size()));
  for (const std::string& metadata : cli.metadata)
    if (!XmlParser::parserWithData(metadata)) fault("a description is not well-formed: " + metadata);
  if (cli.metadata[1].find("Tom &amp; Jerry") == std::string::npos) fault("no escaped title: " + cli.metadata[1]);
}

}  // namespace

TEST(RendererPeerTest, PlaysAQueueOnTheRendererWithSeekPauseAndResume) {
  if (UPnPPeerRig::madeBefore()) GTEST_SKIP() << "one peer rig per process: run the cases one by one (ctest does)";
  UPnPPeerRig rig;
  if (!rig.available()) GTEST_SKIP() << rig.why();
  auto folder = testsupport::makeTempDir("queue");
  std::string first = (folder / "a.flac").string(), second = (folder / "Tom & Jerry.flac").string();
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + first + "' synth 12 sine 440").c_str()), 0);
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + second + "' synth 4 sine 660").c_str()), 0);

  std::string name = UPnPPeerRig::kRendererName;
  for (int attempt = 1;; ++attempt) {
    std::vector<std::string> faults;
    playQueue(rig, name, first, second, faults);
    const std::string ended = rig.rendererEnded();
    if (ended.empty() || attempt == 5) {
      // The peer program's own abort on every try says nothing of ours.
      if (!ended.empty()) GTEST_SKIP() << "the renderer aborted on every try; last: " << ended;
      for (const auto& fault : faults) ADD_FAILURE() << fault;
      return;
    }
    std::cerr << "try " << attempt << ": " << ended << "\n  starting it again\n";
    name = rig.restartRenderer();
  }
}

// Every format the renderer's decoders know (its GStreamer has no AAC, ALAC or DSD decoder) plays
// from its description's type and the type our server sends with it.
TEST(RendererPeerTest, EachFormatPlaysAsItsDescriptionSays) {
  if (UPnPPeerRig::madeBefore()) GTEST_SKIP() << "one peer rig per process: run the cases one by one (ctest does)";
  UPnPPeerRig rig;
  if (!rig.available()) GTEST_SKIP() << rig.why();
  if (!testsupport::haveProgram("ffmpeg")) GTEST_SKIP() << "no ffmpeg to make the MP3";
  auto folder = testsupport::makeTempDir("formats");
  const struct {
    std::string file;
    std::string make;
    std::string protocolInfo;
  } files[] = {
      {"a.wav", "sox -n -r 44100 -c 2 -b 16 '%s' synth 4 sine 440", "http-get:*:audio/x-wav:*"},
      {"b.mp3", "ffmpeg -loglevel error -f lavfi -i sine=frequency=550:duration=4 -ac 2 -c:a libmp3lame '%s'",
       "http-get:*:audio/mpeg:DLNA.ORG_PN=MP3;DLNA.ORG_OP=01"},
      {"c.flac", "sox -n -r 44100 -c 2 -b 16 '%s' synth 4 sine 660", "http-get:*:audio/x-flac:*"},
  };
  std::vector<std::string> paths;
  for (const auto& f : files) {
    paths.push_back((folder / f.file).string());
    std::string command = f.make;
    command.replace(command.find("%s"), 2, paths.back());
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  }
  const std::string cli = std::string(testsupport::binaryDir()) + "/tools/upnp-cli/upnp-cli";
  std::string name = UPnPPeerRig::kRendererName;
  for (int attempt = 1;; ++attempt) {
    std::vector<std::string> faults;
    {
      std::vector<std::string> args = {cli, "--interface", UPnPPeerRig::kAppInterface, "--seconds", "30", "play",
                                       "--renderer", name};
      args.insert(args.end(), paths.begin(), paths.end());
      CliProcess play(args);
      if (!play.running()) {
        ADD_FAILURE() << "upnp-cli did not start";
        return;
      }
      auto until = [&](const std::function<bool(const Json&)>& condition) {
        return play.until([&](const Json& line) { return !rig.rendererEnded().empty() || condition(line); }) &&
               rig.rendererEnded().empty();
      };
      for (size_t i = 0; i < std::size(files) && faults.empty(); ++i) {
        // Its position advances: the renderer took the file as what it was told it is.
        if (!until([&](const Json& line) {
              return line.value("stateName", "") == "PLAYING" && line.value("index", size_t(99)) == i &&
                     line.value("relTime", -1.0) >= 1;
            })) {
          faults.push_back(files[i].file + " never played\n" + history(play) + rendererLog(rig));
          break;
        }
        if (play.metadata.size() <= i) {
          faults.push_back(files[i].file + " had no description\n" + history(play));
          break;
        }
        const std::string& description = play.metadata[i];
        EXPECT_NE(description.find("protocolInfo=\"" + files[i].protocolInfo + "\""), std::string::npos)
            << description;
        // While it plays, our server sends it with the type its description announced (asked
        // from the renderer's side: the server answers no one else).
        const size_t open = description.find("\">http://"), close = description.find("</res>");
        if (open == std::string::npos || close == std::string::npos) {
          ADD_FAILURE() << "no resource: " << description;
          continue;
        }
        const std::string uri = description.substr(open + 2, close - open - 2);
        const std::string mime = files[i].protocolInfo.substr(11, files[i].protocolInfo.find(':', 11) - 11);
        EXPECT_EQ(testsupport::capture("ip netns exec " + rig.peerNamespace() +
                                       " curl -s -r 0-0 -o /dev/null --max-time 10 -w '%{content_type}' '" + uri + "'"),
                  mime)
            << uri;
      }
      if (faults.empty() && !until([](const Json& line) { return line.value("event", "") == "finished"; }))
        faults.push_back("never finished\n" + history(play));
      if (faults.empty()) {
        EXPECT_EQ(play.wait(), 0) << history(play);
      }
    }
    const std::string ended = rig.rendererEnded();
    if (ended.empty() || attempt == 5) {
      if (!ended.empty()) GTEST_SKIP() << "the renderer aborted on every try; last: " << ended;
      for (const auto& fault : faults) ADD_FAILURE() << fault;
      return;
    }
    name = rig.restartRenderer();
  }
}

// The renderer stopped by another controller, then the renderer gone: each time `play` says so
// and ends with status 1 within a bounded time, never moving on to the next file.
TEST(RendererPeerTest, PlayEndsWithAnErrorWhenTheRendererStopsOrDies) {
  if (UPnPPeerRig::madeBefore()) GTEST_SKIP() << "one peer rig per process: run the cases one by one (ctest does)";
  UPnPPeerRig rig;
  if (!rig.available()) GTEST_SKIP() << rig.why();
  auto folder = testsupport::makeTempDir("stops");
  std::string first = (folder / "long.flac").string(), second = (folder / "next.flac").string();
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + first + "' synth 60 sine 440").c_str()), 0);
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 16 '" + second + "' synth 4 sine 660").c_str()), 0);
  const std::string cli = std::string(testsupport::binaryDir()) + "/tools/upnp-cli/upnp-cli";

  for (const std::string how : {"stop", "death"}) {
    SCOPED_TRACE(how);
    CliProcess play({cli, "--interface", UPnPPeerRig::kAppInterface, "--seconds", "30", "play", "--renderer",
                     UPnPPeerRig::kRendererName, first, second});
    ASSERT_TRUE(play.running());
    const bool playing = play.until([](const Json& line) {
      return line.value("stateName", "") == "PLAYING" && line.value("relTime", -1.0) >= 1;
    });
    // The peer program's own abort (before or while it plays) says nothing of ours.
    if (!rig.rendererEnded().empty()) GTEST_SKIP() << "the renderer aborted on its own: " << rig.rendererEnded();
    ASSERT_TRUE(playing) << history(play) << rendererLog(rig);
    const auto stoppedAt = std::chrono::steady_clock::now();
    if (how == "stop") {
      // Another controller's Stop, straight to the renderer's AVTransport control URL (a second
      // UPnP stack cannot start beside the one of the running play).
      const std::string base = std::string("http://") + UPnPPeerRig::kPeerAddress + ":49494";
      const std::string description = testsupport::capture("curl -s --max-time 10 " + base + "/description.xml");
      const size_t service = description.find("urn:schemas-upnp-org:service:AVTransport:1");
      const size_t open = description.find("<controlURL>", service), close = description.find("</controlURL>", open);
      ASSERT_TRUE(service != std::string::npos && open != std::string::npos && close != std::string::npos)
          << description;
      std::string control = description.substr(open + 12, close - open - 12);
      if (!control.starts_with("/")) control = "/" + control;
      int status = -1;
      testsupport::capture(
          "curl -s -f --max-time 10 -H 'Content-Type: text/xml; charset=\"utf-8\"' "
          "-H 'SOAPACTION: \"urn:schemas-upnp-org:service:AVTransport:1#Stop\"' --data "
          "'<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
          "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\"><s:Body><u:Stop "
          "xmlns:u=\"urn:schemas-upnp-org:service:AVTransport:1\"><InstanceID>0</InstanceID></u:Stop></s:Body>"
          "</s:Envelope>' " + base + control,
          &status);
      ASSERT_EQ(status, 0);
    } else {
      rig.stopRenderer();
    }
    const char* expected = how == "stop" ? "stopped" : "error";
    EXPECT_TRUE(play.until([&](const Json& line) { return line.value("event", "") == expected; })) << history(play);
    EXPECT_EQ(play.wait(), 1) << history(play);
    EXPECT_LT(std::chrono::steady_clock::now() - stoppedAt, std::chrono::seconds(60));
    for (const std::string& line : play.lines) {
      EXPECT_EQ(line.find("next.flac"), std::string::npos) << "moved on to the next file: " << line;
      EXPECT_EQ(line.find("\"finished\""), std::string::npos) << line;
    }
  }
}
