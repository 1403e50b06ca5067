// watch-cli: the watch companion's end of the player's local socket, for a person or a script.
// Sends one of the 21 commands (as a message with a reply, or as an application context) and
// prints the reply; with --follow N it then prints the next N things the player pushes (playing
// items, cover-art files), answering each as a companion would. One JSON object a line.
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "extras/watch/PhoneResponder.h"
#include "extras/watch/WatchSocketSession.h"
#include "extras/watch/WatchWireFormat.h"

namespace {

// Turns the command line into one framed request on a Unix stream socket, then prints what comes
// back. parseData types each KEY=VALUE by the keyTypes table, and main wraps the resulting
// dictionary in a message or context frame. Connection sends and receives whole frames, while
// toJson and print turn each received part into a line of output. main's loop runs until the reply
// has come and the asked number of pushes has been answered. Exit status is 2 for bad usage, 1 for
// a failed or lost connection and 0 otherwise.
enum class KeyType { Int32, Int64, Int64List };

// The keys the commands read, with their wire types.
const std::map<std::string, KeyType>& keyTypes() {
  // Built on the first call and kept until the process ends, so the iterators parseData takes from
  // separate calls belong to the same map.
  static const std::map<std::string, KeyType> types = {
      {"SourceType", KeyType::Int32},     {"AlbumId", KeyType::Int64},        {"ArtistId", KeyType::Int64},
      {"SamplingrateId", KeyType::Int64}, {"FormatId", KeyType::Int64},       {"PlaylistId", KeyType::Int64},
      {"RequestWidth", KeyType::Int32},   {"RequestHeight", KeyType::Int32},  {"AlbumIdList", KeyType::Int64List},
      {"ArtistIdList", KeyType::Int64List}, {"QueryType", KeyType::Int32},    {"ItemId", KeyType::Int64},
      {"StartIndex", KeyType::Int32},     {"PlayStatus", KeyType::Int32},     {"RepeatMode", KeyType::Int32},
      {"ShuffleType", KeyType::Int32}};
  return types;
}

int usage() {
  std::fprintf(stderr,
               "usage: watch-cli [--socket PATH] [--context] [--follow N] COMMAND [KEY=VALUE ...]\n"
               "  COMMAND: one of the companion's commands (GetAlbumList, SetPlayQuery, Next, ...)\n"
               "  KEY=VALUE: a key of the command's data; lists as comma-separated ids (AlbumIdList=1,2)\n"
               "  --context: send as an application context (no reply)\n"
               "  --follow N: then print the next N pushes of the player\n"
               "  commands:");
  for (const auto& name : PhoneResponder::commandNames()) std::fprintf(stderr, " %s", name.c_str());
  std::fprintf(stderr, "\n");
  return 2;
}

// Recurses through arrays and dictionaries, so nesting is kept as it came. Both integer widths are
// read through readInt64 and look alike in the output.
nlohmann::json toJson(const WatchValue& value) {
  switch (value.type()) {
    case WatchValue::Type::Int32:
    case WatchValue::Type::Int64: return *value.readInt64();
    case WatchValue::Type::Double: return *value.readDouble();
    case WatchValue::Type::Bool: return *value.readBool();
    case WatchValue::Type::String: return value.stringValue();
    // Binary data is shown by its size only: a 2048-byte blob prints as {"byteCount":2048}.
    case WatchValue::Type::Data: return nlohmann::json{{"byteCount", value.dataValue().size()}};
    case WatchValue::Type::Array: {
      auto out = nlohmann::json::array();
      for (const auto& e : value.arrayValue()) out.push_back(toJson(e));
      return out;
    }
    case WatchValue::Type::Dictionary: {
      auto out = nlohmann::json::object();
      for (const auto& [k, e] : value.dictionaryValue()) out[k] = toJson(e);
      return out;
    }
  }
  return nullptr;
}

void print(const nlohmann::json& json) {
  // The indent of -1 keeps each object on one line, and the replace handler puts U+FFFD for
  // invalid UTF-8, where the default would throw. std::endl flushes, so a script reading a pipe
  // sees each line as it happens.
  std::cout << json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

bool parseInt(const std::string& text, int64_t* out) {
  try {
    size_t used = 0;
    *out = std::stoll(text, &used);
    // The whole text must be the number: "12x" uses 2 of its 3 characters and fails. Empty or
    // out-of-range text makes stoll throw and ends in the catch.
    return used == text.size();
  } catch (...) {
    return false;
  }
}

// Stops at the first bad argument, leaving the earlier keys in data, so the caller must drop it on
// false. A key given twice keeps its last value.
bool parseData(const std::vector<std::string>& args, WatchDictionary* data) {
  for (const auto& arg : args) {
    const auto eq = arg.find('=');
    if (eq == std::string::npos) return false;
    const std::string key = arg.substr(0, eq), text = arg.substr(eq + 1);
    auto type = keyTypes().find(key);
    if (type == keyTypes().end()) {
      std::fprintf(stderr, "watch-cli: unknown key %s\n", key.c_str());
      return false;
    }
    int64_t v = 0;
    if (type->second == KeyType::Int64List) {
      WatchArray ids;
      size_t start = 0;
      // Empty text skips the loop and gives an empty list. For "1,2" the parts are "1" (start 0)
      // and "2" (start 2), then no comma ends it. The <= lets "1," reach its empty last part,
      // which parseInt refuses.
      while (start <= text.size() && !text.empty()) {
        const size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (!parseInt(part, &v)) return false;
        ids.push_back(WatchValue::int64(v));
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
      (*data)[key] = WatchValue(std::move(ids));
    } else {
      if (!parseInt(text, &v)) return false;
      (*data)[key] = type->second == KeyType::Int32 ? WatchValue::int32(int32_t(v)) : WatchValue::int64(v);
    }
  }
  return true;
}

// Owns the descriptor from construction on, so every later return from main closes it. Both
// directions block.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { ::close(fd_); }
  bool send(const WatchDictionary& frame) {
    const auto bytes = WatchWireFormat::encodeFrame(WatchValue(frame));
    size_t sent = 0;
    while (sent < bytes.size()) {
      // The socket may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed
      // peer into a false return instead of a SIGPIPE that would end the process.
      const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += size_t(n);
    }
    return true;
  }
  // Reads the fixed header, takes the body length from it, then reads exactly that many bytes. A
  // closed socket, a bad length and a body that is no dictionary all give nullopt, which main
  // treats as the end of the connection.
  std::optional<WatchDictionary> receive() {
    uint8_t header[kWatchFrameHeaderBytes];
    if (!read(header, sizeof(header))) return std::nullopt;
    const auto length = WatchWireFormat::readFrameLength(header);
    if (!length) return std::nullopt;
    std::vector<uint8_t> body(*length);
    if (!read(body.data(), body.size())) return std::nullopt;
    auto value = WatchWireFormat::decodeValue(body);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->dictionaryValue();
  }

 private:
  // A stream keeps no frame boundaries: 10 bytes may arrive as 4 and then 6, so it reads on until
  // count is 0. End of stream in the middle of a frame fails.
  bool read(uint8_t* out, size_t count) {
    while (count > 0) {
      const ssize_t n = ::recv(fd_, out, count, 0);
      if (n <= 0) return false;
      out += n;
      count -= size_t(n);
    }
    return true;
  }
  int fd_;
};

}  // namespace

int main(int argc, char** argv) {
  std::string socketPath = WatchSocketSession::defaultSocketPath().string();
  bool context = false;
  int64_t follow = 0;
  std::vector<std::string> rest;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--socket" && i + 1 < argc) socketPath = argv[++i];
    else if (arg == "--context") context = true;
    else if (arg == "--follow" && i + 1 < argc) {
      if (!parseInt(argv[++i], &follow) || follow < 0) return usage();
    } else if (arg == "-h" || arg == "--help") return usage();
    else rest.push_back(arg);
  }
  // Options may stand before or after the command; the first argument left over is the command and
  // the others are its data.
  if (rest.empty()) return usage();
  const std::string command = rest.front();
  WatchDictionary data;
  if (!parseData({rest.begin() + 1, rest.end()}, &data)) return usage();

  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating null has to fit too, so a path as long as sun_path is already refused; the
  // copy below takes size() + 1 bytes.
  if (socketPath.size() >= sizeof(address.sun_path)) {
    std::fprintf(stderr, "watch-cli: socket path too long\n");
    return 1;
  }
  std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    std::fprintf(stderr, "watch-cli: cannot connect to %s: %s (is the watch companion turned on?)\n",
                 socketPath.c_str(), std::strerror(errno));
    // Closed after the message is printed, since close could change errno, and by hand because no
    // Connection owns the descriptor yet.
    if (fd >= 0) ::close(fd);
    return 1;
  }
  Connection connection(fd);
  const WatchDictionary message = {{"command", command}, {"data", data}};
  if (context) {
    if (!connection.send({{"kind", "context"}, {"message", message}})) return 1;
  } else {
    if (!connection.send({{"kind", "message"}, {"id", WatchValue::int64(1)}, {"message", message}})) return 1;
  }

  // A context gets no reply, so it counts as replied: without --follow the loop is skipped and the
  // program ends at once.
  bool replied = context;
  while (!replied || follow > 0) {
    auto frame = connection.receive();
    if (!frame) {
      std::fprintf(stderr, "watch-cli: the player closed the connection\n");
      return 1;
    }
    const auto* kind = findWatchValue(*frame, "kind");
    // A frame without a kind yields an empty string, matches no branch and is passed over without
    // counting as a push.
    const std::string k = kind ? kind->stringValue() : std::string();
    const auto* id = findWatchValue(*frame, "id");
    if (k == "reply" && !replied) {
      print({{"reply", toJson(frame->at("message"))}});
      replied = true;
    } else if (k == "message" && id) {
      print({{"push", toJson(frame->at("message"))}});
      // The answer carries the push's own id, which ties it to that push.
      connection.send({{"kind", "reply"},
                       {"id", *id},
                       {"message", WatchDictionary{{"errorCode", WatchValue::int32(0)}, {"data", ""}}}});
      // Pushes that come before the reply count too. With no --follow this goes below 0, which the
      // loop condition treats like 0.
      --follow;
    } else if (k == "file" && id) {
      print({{"file", {{"path", toJson(frame->at("path"))}, {"metadata", toJson(frame->at("metadata"))}}}});
      connection.send({{"kind", "fileDone"}, {"id", *id}});
      --follow;
    }
  }
  return 0;
}
