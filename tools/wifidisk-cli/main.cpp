// Drives the Wi-Fi disk client from the command line (not installed), printing JSON:
//   wifidisk-cli discover [OPTIONS]
//   wifidisk-cli connect | wifi-get | scan | ap-get [OPTIONS]
//   wifidisk-cli ls PATH | mkdir PATH | rm PATH | exists PATH [OPTIONS]
//   wifidisk-cli mv SRC DST | cp SRC DST [OPTIONS]
//   wifidisk-cli get DEVICE_PATH LOCAL_FOLDER | put LOCAL_FILE DEVICE_PATH [OPTIONS]
//   wifidisk-cli wifi-set --ssid S --password-file F [--encrypt E] [--tkip-aes T] [--wifi-type 1|2] [--disabled]
//   wifidisk-cli ap-join --ssid S --password-file F [--encrypt E] [--tkip-aes T] [--mac M] [--channel N]
// OPTIONS: --broadcast ADDR, --device IP (skips waiting for discovery), --seconds N (how long to
// discover or wait for a device), --device-port N, --listen-port N, --command-port N,
// --status-port N, --cycle-ms N, --kit DIR (session and listing settings; default
// $XDG_CACHE_HOME/orvalo/wifidisk). discover prints one line per device found or lost, then the
// devices described at the end; the other commands connect to the first device, run, disconnect.
// Pass phrases are printed as "***" and read from the first line of a file ("-": standard input),
// never from the command line, where every user of the machine could read them.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/Utf8.h"
#include "wifidisk/file/FileClient.h"
#include "wifidisk/router/DmRouter.h"
#include "wifidisk/session/DmClient.h"
#include "wifidisk/transfer/Transfer.h"
#include "wifidisk/transport/WifiDiskCall.h"
#include "wifidisk/transport/WifiDiskJson.h"
#include "wifidisk/transport/WifiDiskLog.h"

namespace {

// Carries out one Wi-Fi disk operation per run and prints its outcome as JSON. main parses the
// options, installs the cancel and the signal handlers, fills in the service context, starts the
// service, finds or is given a device, connects, and hands over to runCommand; afterwards it
// disconnects and stops the service. discover branches off before the connection and only listens.
// Results are json-c objects that end in printLine, which releases them. This flag and
// commandCancel are what the signal handler shares with the rest.
volatile std::sig_atomic_t stopRequested = 0;
// Every call runs under this cancel: a signal wakes whatever the command waits on.
DmCancel* commandCancel = nullptr;
// The flag ends waitSeconds at its next check, while the cancel reaches the library calls. The
// command then returns through its normal path, so the device is still disconnected and the
// service stopped.
void onSignal(int) {
  stopRequested = 1;
  if (commandCancel) commandCancel->cancel();
}
// Held while a line is written and flushed, so the event lines of the discovery callbacks and the
// lines of main stay whole whichever thread prints them.
std::mutex outputMutex;

int usage() {
  std::fprintf(stderr,
               "usage: wifidisk-cli discover|connect|ls|mkdir|mv|cp|rm|exists|get|put|wifi-get|wifi-set|scan|ap-get|ap-join\n"
               "                    [ARGS] [--broadcast ADDR] [--device IP] [--seconds N] [--device-port N]\n"
               "                    [--listen-port N] [--command-port N] [--status-port N] [--cycle-ms N] [--kit DIR]\n");
  return 2;
}

// A device's names are its own bytes: output stays valid UTF-8 whatever they hold.
json_object* str(const std::string& text) {
  const std::string valid = platform::repairedUTF8(text);
  // The length is passed along so that a null byte inside the text does not cut it short.
  return json_object_new_string_len(valid.data(), int(valid.size()));
}

// Takes ownership of the object: callers must not use or release it afterwards. The flush lets a
// reader on a pipe see each discovery event when it happens.
void printLine(json_object* object) {
  DmJson owned(object);
  std::lock_guard lock(outputMutex);
  std::printf("%s\n", dm_json_plain(owned.get()).c_str());
  std::fflush(stdout);
}

// The caller owns the returned object and passes it on, either to printLine or into an array that
// takes over the reference.
json_object* deviceJson(const DeviceRecord& device) {
  json_object* o = json_object_new_object();
  json_object_object_add(o, "ip", str(device.ip));
  json_object_object_add(o, "device_name", str(device.device_name));
  json_object_object_add(o, "mac", str(device.mac));
  json_object_object_add(o, "device_id", str(device.device_id));
  json_object_object_add(o, "p2pUuid", str(device.p2pUuid));
  json_object_object_add(o, "miscellaneous", str(device.miscellaneous));
  json_object_object_add(o, "typeName", str(device.typeName));
  json_object_object_add(o, "type", json_object_new_int(device.type));
  json_object_object_add(o, "port", json_object_new_int(device.port));
  json_object_object_add(o, "suppServ", json_object_new_int(device.suppServ));
  return o;
}

// An unset pass phrase stays "", so the output still tells whether there is one.
json_object* secret(const std::string& value) { return str(value.empty() ? "" : "***"); }

// Options are keyed with their dashes, as in "--seconds", and one given twice keeps its last
// value.
struct Args {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  bool has(const std::string& key) const { return options.count(key) > 0; }
  std::string get(const std::string& key, const std::string& fallback = "") const {
    auto found = options.find(key);
    return found == options.end() ? fallback : found->second;
  }
  // The fallback is for an absent option only; atoi reads text that does not begin with a number
  // as 0.
  int number(const std::string& key, int fallback) const { return has(key) ? std::atoi(get(key).c_str()) : fallback; }
};

// Every option but --disabled takes the next argument as its value, whatever it looks like.
// "/music --seconds 3" gives the positional "/music" and the option "--seconds" with "3". Unknown
// options are stored and simply never asked for.
bool parseArgs(int argc, char** argv, Args* args) {
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    // GCC 12 sees an overlapping copy in the inlined string assignments that cannot happen (its
    // bug 105651).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
    if (arg == "--disabled") {
      args->options[arg] = "1";
    } else if (arg == "--password") {
      std::fprintf(stderr, "wifidisk-cli: pass phrases are read with --password-file FILE (\"-\": standard input)\n");
      return false;
    } else if (arg.rfind("--", 0) == 0) {
      if (i + 1 >= argc) return false;
      args->options[arg] = argv[++i];
    } else {
      args->positional.push_back(arg);
    }
#pragma GCC diagnostic pop
  }
  return true;
}

// The pass phrase named by --password-file: the first line of the file, or of standard input for "-".
std::optional<std::string> passPhrase(const Args& args) {
  // No option means an empty phrase, while nullopt means the file could not be opened; callers
  // stop only on the latter.
  if (!args.has("--password-file")) return std::string();
  const std::string from = args.get("--password-file");
  std::FILE* file = from == "-" ? stdin : std::fopen(from.c_str(), "re");
  if (!file) return std::nullopt;
  std::string line;
  // c is an int so that EOF stays distinct from a 0xFF byte. Reading ends at the first newline and
  // leaves what follows unread.
  for (int c; (c = std::fgetc(file)) != EOF && c != '\n';) line.push_back(char(c));
  if (file != stdin) std::fclose(file);
  // A file with Windows line endings would otherwise add a carriage return to the phrase:
  // "abc\r\n" has to give "abc".
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

std::string defaultKit() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  // An empty XDG_CACHE_HOME counts as unset. With HOME=/home/u the result is
  // /home/u/.cache/orvalo/wifidisk; without HOME, /tmp takes its place.
  const std::filesystem::path base = cache && *cache ? cache : std::string(home ? home : "/tmp") + "/.cache";
  return (base / "orvalo" / "wifidisk").string();
}

// Must run before dmStartService. The values already in ctx.config serve as fallbacks, so an
// option left out changes nothing there.
void configure(dm_service_ctx& ctx, const Args& args) {
  ctx.discovery.broadcastAddress = args.get("--broadcast", "255.255.255.255");
  ctx.config.deviceDiscoveryPort = uint16_t(args.number("--device-port", ctx.config.deviceDiscoveryPort));
  ctx.config.phoneDiscoveryPort = uint16_t(args.number("--listen-port", ctx.config.phoneDiscoveryPort));
  ctx.config.deviceCommandPort = uint16_t(args.number("--command-port", ctx.config.deviceCommandPort));
  ctx.config.phoneStatusPort = uint16_t(args.number("--status-port", ctx.config.phoneStatusPort));
  ctx.config.cycleMs = args.number("--cycle-ms", ctx.config.cycleMs);
  ctx.kitDirectory = args.get("--kit", defaultKit());
  std::error_code error;
  // The error_code form does not throw, and the result is not looked at: a folder that cannot be
  // made does not stop the command here.
  std::filesystem::create_directories(ctx.kitDirectory, error);
}

// Returns when done() holds, the time is up or a signal came, without saying which, so callers
// look at the state again. done() is asked before the clock, so even 0 seconds checks it once. The
// steady clock keeps the wait right if the system time is changed.
void waitSeconds(int seconds, const std::function<bool()>& done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!stopRequested && !done() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

int discover(dm_service_ctx& ctx, const Args& args) {
  // Both callbacks are set before the service starts, so that the first device found is already
  // reported.
  ctx.discovery.deviceAdded = [](const DeviceRecord& device) {
    json_object* line = deviceJson(device);
    json_object_object_add(line, "event", json_object_new_string("added"));
    printLine(line);
  };
  ctx.discovery.deviceLost = [](const DeviceRecord& device) {
    json_object* line = json_object_new_object();
    json_object_object_add(line, "event", json_object_new_string("lost"));
    json_object_object_add(line, "ip", str(device.ip));
    printLine(line);
  };
  if (dmStartService(ctx) != 0) return 1;
  // The condition never holds, so this listens for the full time unless a signal ends it; the
  // summary is printed in either case.
  waitSeconds(args.number("--seconds", 5), [] { return false; });
  json_object* devices = json_object_new_array();
  for (const DeviceRecord& device : dm_get_dev_detail_list(ctx.discovery.devices))
    json_object_array_add(devices, deviceJson(device));
  dmStopService(ctx);
  json_object* result = json_object_new_object();
  json_object_object_add(result, "devices", devices);
  printLine(result);
  return 0;
}

json_object* resultJson(int rc) {
  json_object* o = json_object_new_object();
  json_object_object_add(o, "result", json_object_new_int(rc));
  // The "error" key is there only when the library has a text for the code.
  if (const char* why = dm_failure_text(rc)) json_object_object_add(o, "error", json_object_new_string(why));
  return o;
}

// Expects a connected device. Each branch leaves an object in out and the library's code in rc;
// the code is printed as "result", and the exit status only tells zero from the rest.
int runCommand(dm_service_ctx& ctx, const std::string& command, const Args& args) {
  const auto& p = args.positional;
  // A minimum: extra positionals are ignored, and too few make the branch fail to match, so the
  // command ends in usage().
  const auto need = [&](size_t n) { return p.size() >= n; };
  json_object* out = nullptr;
  int rc = 0;
  if (command == "connect") {
    out = resultJson(0);
    json_object_object_add(out, "functionList", json_object_new_int(ctx.connection.functionList));
    json_object_object_add(out, "version", str(ctx.connection.version));
    json_object_object_add(out, "firmware", str(ctx.firmware.version));
  } else if (command == "ls" && need(1)) {
    FileListRecord list;
    rc = dmFGetList(ctx, p[0], -1, &list);
    out = resultJson(rc);
    json_object* files = json_object_new_array();
    // Runs after a failed call as well, so "files" is present in every answer to ls.
    for (const FileNode& node : list.nodes) {
      json_object* f = json_object_new_object();
      json_object_object_add(f, "name", str(node.name));
      json_object_object_add(f, "path", str(node.path));
      json_object_object_add(f, "size", json_object_new_int64(int64_t(node.size)));
      json_object_object_add(f, "time", json_object_new_int64(int64_t(node.time)));
      json_object_object_add(f, "folder", json_object_new_boolean(node.folder == 1));
      json_object_array_add(files, f);
    }
    json_object_object_add(out, "files", files);
  } else if (command == "mkdir" && need(1)) {
    out = resultJson(rc = dmFMkdir(ctx, p[0]));
  } else if (command == "mv" && need(2)) {
    out = resultJson(rc = dmFRename(ctx, p[0], p[1]));
  } else if (command == "cp" && need(2)) {
    out = resultJson(rc = dmFCopy(30721, p[0], p[1], ctx));
  } else if (command == "rm" && need(1)) {
    out = resultJson(rc = dmFDeleteCb(40961, p[0].c_str(), ctx));
  } else if (command == "exists" && need(1)) {
    rc = dmFIsExisted(ctx, p[0]);
    out = resultJson(rc);
    json_object_object_add(out, "exists", json_object_new_boolean(rc == 0));
    // The status tells that the question was asked, not its answer: a missing path prints
    // "exists": false and still exits with 0. The library's code remains in "result".
    rc = 0;
  } else if (command == "get" && need(2)) {
    DmTransferRecord record;
    std::string finalPath;
    // The local folder comes before the device path here, the reverse of the command line: in "get
    // /a/b.mp3 /tmp", p[0] is /a/b.mp3 and p[1] is /tmp. finalPath is printed as "file".
    rc = DM_FileDownload(ctx, p[1], p[0], &record, &finalPath);
    out = resultJson(rc);
    json_object_object_add(out, "file", str(finalPath));
  } else if (command == "put" && need(2)) {
    out = resultJson(rc = dmFUpload(10241, p[0], p[1], ctx));
  } else if (command == "wifi-get") {
    DmWifiInfo wifi;
    rc = dmRGetWifiSetting(ctx, &wifi);
    out = resultJson(rc);
    json_object_object_add(out, "ssid", str(wifi.ssid));
    json_object_object_add(out, "encrypt", str(wifi.encrypt));
    json_object_object_add(out, "wifi_password", secret(wifi.wifi_password));
    json_object_object_add(out, "wifi_type", json_object_new_int(wifi.wifi_type));
    json_object_object_add(out, "disabled", json_object_new_boolean(wifi.disabled != 0));
    json_object_object_add(out, "mac", str(wifi.mac));
    json_object_object_add(out, "addr", str(wifi.addr));
  } else if (command == "wifi-set" && args.has("--ssid")) {
    DmWifiInfo wifi;
    wifi.ssid = args.get("--ssid");
    const auto phrase = passPhrase(args);
    // Leaves before anything is sent, so an unreadable pass phrase file changes no setting on the
    // device.
    if (!phrase) return usage();
    wifi.wifi_password = *phrase;
    // The present settings are not read first, so an option left out sends the default written
    // here and not what the device has. With --ssid alone, an empty phrase goes out with WPA2, aes
    // and type 1.
    wifi.encrypt = args.get("--encrypt", "WPA2");
    wifi.tkip_aes = args.get("--tkip-aes", "aes");
    wifi.wifi_type = args.number("--wifi-type", 1);
    wifi.disabled = args.has("--disabled") ? 1 : 0;
    out = resultJson(rc = dmRSetWifiSetting(ctx, &wifi));
  } else if (command == "scan") {
    DmScanList list;
    rc = dmRGetRemoteAPList(ctx, &list);
    out = resultJson(rc);
    json_object* networks = json_object_new_array();
    for (const DmScanEntry& e : list.entries) {
      json_object* n = json_object_new_object();
      json_object_object_add(n, "ssid", str(e.ssid));
      json_object_object_add(n, "mac", str(e.mac));
      json_object_object_add(n, "channel", json_object_new_int(e.channel));
      json_object_object_add(n, "encrypt", str(e.encrypt));
      json_object_object_add(n, "wifi_signal", json_object_new_int(e.wifi_signal));
      json_object_object_add(n, "record", json_object_new_int(e.record));
      json_object_object_add(n, "password", secret(e.password));
      json_object_array_add(networks, n);
    }
    json_object_object_add(out, "networks", networks);
  } else if (command == "ap-get") {
    DmRemoteApInfo ap;
    rc = dmRGetRemoteAP(ctx, &ap);
    out = resultJson(rc);
    json_object_object_add(out, "is_connect", json_object_new_int(ap.is_connect));
    json_object_object_add(out, "ssid", str(ap.ssid));
    json_object_object_add(out, "password", secret(ap.password));
    json_object_object_add(out, "addr", str(ap.addr));
    json_object_object_add(out, "gateway", str(ap.gateway));
  } else if (command == "ap-join" && args.has("--ssid")) {
    DmRemoteApInfo ap;
    ap.ssid = args.get("--ssid");
    const auto phrase = passPhrase(args);
    if (!phrase) return usage();
    ap.password = *phrase;
    ap.encrypt = args.get("--encrypt", "WPA2");
    ap.tkip_aes = args.get("--tkip-aes", "aes");
    // Without their options the mac goes out empty and the channel as 0.
    ap.mac = args.get("--mac");
    ap.channel = args.number("--channel", 0);
    out = resultJson(rc = dmRSetRemoteAP(ctx, &ap));
  } else {
    // Command names and their arguments are first checked here, with the device already connected.
    // main still disconnects, and the status 2 passes through it.
    return usage();
  }
  printLine(out);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string command = argv[1];
  Args args;
  // Skips the program name and the command, so the positionals begin with the command's own
  // arguments.
  if (!parseArgs(argc - 2, argv + 2, &args)) return usage();
  // The kit's log lines would mix with the JSON on standard output.
  dm_set_log_sink([](std::string_view line) { std::fwrite(line.data(), 1, line.size(), stderr); });
  DmCancel cancel;
  // Set before the handlers are installed, so a signal finds the cancel in place. The cancel and
  // its scope are declared ahead of ctx and therefore outlive it when main returns.
  commandCancel = &cancel;
  DmCallScope whole(0, 0, &cancel);
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  dm_service_ctx ctx;
  configure(ctx, args);
  // discover starts and stops the service itself, so it has to branch off before the start below.
  if (command == "discover") return discover(ctx, args);

  if (dmStartService(ctx) != 0) {
    std::fprintf(stderr, "wifidisk-cli: the service did not start\n");
    return 1;
  }
  DeviceRecord device;
  if (args.has("--device")) {
    // Only the address is known here; the other fields keep their defaults.
    device.ip = args.get("--device");
  } else {
    waitSeconds(args.number("--seconds", 5), [&] { return !dm_get_dev_detail_list(ctx.discovery.devices).empty(); });
    // Asked for again because the wait may have ended by time or signal; an empty list covers both
    // cases.
    const auto devices = dm_get_dev_detail_list(ctx.discovery.devices);
    if (devices.empty()) {
      dmStopService(ctx);
      std::fprintf(stderr, "wifidisk-cli: no device found\n");
      return 1;
    }
    device = devices.front();
  }
  DmConnectParams params;
  params.device = device;
  const int connected = dmConnectDevice(params, ctx);
  // Stays 1 when the connection fails, where the code goes to standard error and, as JSON, to
  // standard output.
  int status = 1;
  if (connected != 0) {
    std::fprintf(stderr, "wifidisk-cli: connect failed with %d\n", connected);
    printLine(resultJson(connected));
  } else {
    status = runCommand(ctx, command, args);
    // Done whether the command succeeded or not, before the service is stopped.
    dmDisconnectDevice(ctx);
  }
  // Only a note on standard error; the exit status remains that of the command.
  if (stopRequested) std::fprintf(stderr, "wifidisk-cli: stopped by a signal\n");
  dmStopService(ctx);
  return status;
}
