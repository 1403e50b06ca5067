// A Wi-Fi storage device on loopback for tests and tools/fake-wifidisk: it answers discovery
// (search 1024, detail 1025, heartbeat 1027) on its UDP port, sending each answer to the phone's
// discovery port at the asker's address, and serves framed requests on its TCP command port.
// It has its own framing and JSON code, binds a 127.0.0.x address of its own (so the client must
// take the device address from the datagram's source), logs every frame it receives as raw bytes,
// and misbehaves on request: silence per command, hostile raw answers, replies cut, split or held.
// On request it also serves its files over HTTP with byte ranges (FakeWifiDiskHttp).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "fakes/wifidisk/FakeJson.h"
#include "fakes/wifidisk/FakeWifiDiskHttp.h"

class FakeWifiDisk {
 public:
  struct Options {
    std::string address = "127.0.0.2";
    uint16_t discoveryPort = 0;  // 0: a free port
    // Also hear searches sent to this broadcast address (several fakes share it), "" for none.
    std::string broadcastAddress;
    uint16_t phonePort = 0;  // where discovery answers go; 0 answers nothing until set
    uint16_t commandPort = 0;
    int httpPort = -1;  // the HTTP service's port: -1 none, 0 a free port
  };

  struct Frame {
    bool tcp = false;
    std::string from;    // sender's dotted address
    std::string bytes;   // the whole frame as received, length field included
    std::string text;    // the JSON text the length field delimits
    int cmd = -1;        // header "cmd", -1 when unreadable
  };

  // How a TCP request is answered (the default: a framed {"header":{"cmd":N,"error":0}}).
  struct TcpReply {
    std::string bytes;                 // sent as they are (make frames with frame())
    std::vector<size_t> cuts;          // offsets where the reply is split into separate writes
    std::chrono::milliseconds gap{0};  // pause between the pieces
    bool silent = false;               // read the request, answer nothing, hold the connection
    bool closeAtOnce = false;          // close without reading the request (set for cmd -1)
    bool held = false;                 // sent only once releaseHeld() was called after setting it

    static TcpReply send(std::string bytes) {
      TcpReply reply;
      reply.bytes = std::move(bytes);
      return reply;
    }
    static TcpReply split(std::string bytes, std::vector<size_t> cuts, std::chrono::milliseconds gap) {
      TcpReply reply = send(std::move(bytes));
      reply.cuts = std::move(cuts);
      reply.gap = gap;
      return reply;
    }
    // The reply one byte at a time, gap apart: a device that drips its answer.
    static TcpReply drip(std::string bytes, std::chrono::milliseconds gap) {
      TcpReply reply = send(std::move(bytes));
      for (size_t at = 1; at < reply.bytes.size(); ++at) reply.cuts.push_back(at);
      reply.gap = gap;
      return reply;
    }
    static TcpReply silence() {
      TcpReply reply;
      reply.silent = true;
      return reply;
    }
    static TcpReply closeAtConnect() {
      TcpReply reply;
      reply.closeAtOnce = true;
      return reply;
    }
  };

  FakeWifiDisk();
  explicit FakeWifiDisk(Options options);
  ~FakeWifiDisk();
  FakeWifiDisk(const FakeWifiDisk&) = delete;
  FakeWifiDisk& operator=(const FakeWifiDisk&) = delete;

  // The fake's own framing: the 4-byte little-endian length, then the text.
  static std::string frame(std::string_view text);

  const std::string& address() const { return options_.address; }
  uint16_t discoveryPort() const { return discoveryPort_; }
  uint16_t commandPort() const { return commandPort_; }
  // 0 without the HTTP service.
  uint16_t httpPort() const { return http_ ? http_->port() : 0; }
  std::vector<FakeWifiDiskHttp::Request> httpRequests() const;

  void setPhonePort(uint16_t port);
  void setAnswerSearch(bool on);
  void setAnswerDetail(bool on);
  void setAnswerHeartbeat(bool on);
  // The one object of the detail answer's "data" array.
  void setDetails(fakejson::Object details);
  // Answers every request of this discovery command with these raw bytes instead (nullopt: normally).
  void setDiscoveryReply(int cmd, std::optional<std::string> raw);
  // Sends raw bytes as one datagram to the phone's discovery port from the device's address.
  void sendToPhone(std::string_view bytes, const std::string& phoneAddress = "127.0.0.1");

  // The answer to requests of cmd; cmd -1 answers every command without one of its own.
  // Without one, the device answers as itself (see DeviceState).
  void setTcpReply(int cmd, TcpReply reply);
  // Lets every held reply go, now and until a held reply is set again.
  void releaseHeld();
  void clearTcpReply(int cmd);

  // The device's own state behind its commands: version (1), login (2), logout (3), named ports
  // (4), user name and password (8), command 14, function list (15), status (16), status
  // listener (17), its Wi-Fi (21/22), the network it joins (23/24), scan (28), firmware (52/54).
  struct DeviceState {
    std::string issuedSession = "fake-session-0001";
    // Every command but 2 and 8 must carry the issued session; 1 and 4, which carry it only when
    // the client has one, are refused only for a wrong one.
    bool checkSession = true;
    int sessionError = 10001;      // the error of a command without it
    std::vector<int> loginOmit;    // indexes (0-4) of login reply elements to leave out
    int functionMask = 0x3ff;      // command 15's statusFlag
    std::string version = "1.0";   // "ver" of commands 1 and 2
    fakejson::Array namedPorts = {fakejson::Value(fakejson::Object{{"name", "client"}, {"port", 13111}}),
                                  fakejson::Value(fakejson::Object{{"name", "file"}, {"port", 13112}})};
    std::string username, password;  // from the last command 8
    int command14Count = 0;
    int status = 1, statusCode = 0;  // command 16
    std::map<int, int> errors;     // header "error" per command
    // How many of a command are still answered as usual before its error above applies: a
    // device that goes away in the middle of a conversation.
    std::map<int, int> errorsAfter;
    bool loggedIn = false;
    int statusPort = 0;            // from command 17
    int statusFlag = 0;
    fakejson::Object wifi = {{"mac", "02:00:00:00:00:02"}, {"ssid", "FakeDisk-AP"}, {"wifi_password", "ap-secret-1"},
                             {"encrypt", "WPA2"}, {"disabled", 0}, {"wifi_type", 1}, {"addr", "10.10.10.254"},
                             {"netmask", "255.255.255.0"}, {"bcast", "10.10.10.255"}};
    fakejson::Object remoteAp;     // the last network joined (24)
    int pollsUntilJoined = 2;      // 23 reports is_connect 1 after this many polls following a 24
    int pollsSinceJoin = 0;
    bool joined = false;
    fakejson::Array scan;
    std::string fwVersion = "2.1.7";
    fakejson::Object ota = {{"customCode", "FAKE"}, {"versionCode", "2.1.7"}, {"mac", "02:00:00:00:00:02"},
                            {"version_flag", 1}, {"time", 1700000000}};

    // File service: device paths ("/SD/Music/a.flac") name files below root.
    std::string root;
    fakejson::Array disks = {fakejson::Value(fakejson::Object{
        {"displayName", "SD"}, {"path", "/SD"}, {"size", int64_t(31250000)}, {"avSize", int64_t(12500000)},
        {"diskType", 1}, {"auth", 0}, {"fsType", "exfat"}})};
    bool disksWrapped = true;      // 100 answers [{"diskDir":1,"diskInfoList":[...]}], else the disks themselves
    int notFoundError = 10020;     // a path that is not there
    std::vector<std::string> listedAsEmptyFolder;  // device paths whose listing (101) is an empty folder
    int copyPokesBeforeReply = 0;  // copies and plain deletes answer after this many pokes
    int copyProgressFirst = 0;     // 115 progress messages sent before a copy's final reply
    int pokesReceived = 0;
    // The final reply of a copy or delete goes in two writes this far apart (0: one write).
    int finalReplyGapMs = 0;
    bool pokesWellFormed = true;   // every poke was exactly "copy or delete task doing"
    int deleteProgress = 2;        // 115 messages of a delete with progress before its final 139
    int deleteFileCount = 0;       // their "fileCount"
    bool deleteCloseWithoutFinal = false;
    int deleteFinalError = 0;

    // Transfers (-1: no fault).
    int64_t downloadCloseAfter = -1;  // close after this many body bytes of a download
    int64_t downloadStallAfter = -1;  // send nothing more after this many body bytes, connection kept
    int64_t downloadLengthDelta = 0;  // announce this many bytes more (or fewer) than the range holds
    int downloadTrickleGapMs = 0;     // send a download's body one byte at a time, this far apart
    // Announce this contentLength for every download and probe instead of the file's size.
    std::optional<int64_t> downloadAnnounced;
    // Copies and deletes send progress messages this far apart for ever, never their final reply.
    int endlessProgressGapMs = 0;
    int64_t uploadCloseAfter = -1;    // close after receiving this many bytes of an upload
    std::optional<fakejson::Value> checkUploadReply;  // the "data" of 108; absent: the device's own view
    int64_t uploadedBytes = 0;        // body bytes received by uploads
    // Uploads cut short, by device path: the file's size and time, and the ranges received.
    struct PartialUpload {
      int64_t fileSize = 0;
      int64_t modifyTime = 0;
      std::vector<std::pair<int64_t, int64_t>> received;
    };
    std::map<std::string, PartialUpload> partialUploads;
  };
  // Reads or changes the state under the fake's lock.
  void withState(const std::function<void(DeviceState&)>& change);
  DeviceState state() const;
  // Sends a notification frame holding text to the phone's status port that command 17 named.
  void sendNotification(std::string_view text);
  // Sends raw bytes as one datagram from the device's address.
  void sendDatagramTo(std::string_view bytes, const std::string& to, uint16_t port);

  // A port on the device's address whose handshake never completes: its listen queue is full and
  // the kernel drops every further connect's first packet, as a device that vanished would.
  class BlackHole {
   public:
    explicit BlackHole(const std::string& address = "127.0.0.2");
    ~BlackHole();
    BlackHole(const BlackHole&) = delete;
    BlackHole& operator=(const BlackHole&) = delete;
    uint16_t port() const { return port_; }

   private:
    int listenFd_ = -1;
    std::vector<int> fillers_;
    uint16_t port_ = 0;
  };

  std::vector<Frame> frames() const;
  size_t received(int cmd) const;
  // Waits until pred() holds (checked at every received frame and at least every 50 ms).
  bool waitUntil(const std::function<bool()>& pred, std::chrono::milliseconds deadline);

 private:
  void udpLoop();
  void tcpLoop();
  void handleDatagram(int fd, std::string_view datagram, const std::string& from);
  void handleConnection(int fd);
  void record(Frame frame);
  // Waits ms unless the fake is stopping; false when it is.
  bool pause(int ms) const;
  std::string answerCommand(const fakejson::Value& request, int cmd);
  std::string answerFileCommand(const fakejson::Value& request, int cmd, DeviceState& st);
  void copyConversation(int fd, int cmd, const std::string& request);
  void deleteConversation(int fd, const std::string& request);
  bool endlessProgress(int fd);
  void downloadConversation(int fd, const std::string& request);
  void uploadConversation(int fd, const std::string& request);

  Options options_;
  int udpFd_ = -1;
  int broadcastFd_ = -1;
  int tcpFd_ = -1;
  int wakePipe_[2] = {-1, -1};
  uint16_t discoveryPort_ = 0;
  uint16_t commandPort_ = 0;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  uint16_t phonePort_ = 0;
  bool answerSearch_ = true;
  bool answerDetail_ = true;
  bool answerHeartbeat_ = true;
  fakejson::Object details_;
  std::map<int, std::string> discoveryRaw_;
  std::map<int, TcpReply> tcpReplies_;
  std::vector<int> heldConnections_;
  bool released_ = false;
  DeviceState state_;

  std::thread udpThread_;
  std::thread tcpThread_;
  std::unique_ptr<FakeWifiDiskHttp> http_;
};
