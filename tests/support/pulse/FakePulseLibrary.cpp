// A stand-in for libpulse, loaded by path in its place: the few calls that follow the sound
// server's default output, answered by a server the test scripts through the fake_pulse_*
// functions. Each main loop is a thread running what the calls queue, as the library's own
// threaded main loop runs the answers of a real server.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The library's public structures as far as callers read them.
struct SampleSpec {
  int format;
  uint32_t rate;
  uint8_t channels;
};
struct ChannelMap {
  uint8_t channels;
  int map[32];
};
struct CVolume {
  uint8_t channels;
  uint32_t values[32];
};
struct ServerInfo {
  const char* userName;
  const char* hostName;
  const char* serverVersion;
  const char* serverName;
  SampleSpec sampleSpec;
  const char* defaultSinkName;
  const char* defaultSourceName;
  uint32_t cookie;
  ChannelMap channelMap;
};
struct SinkInfo {
  const char* name;
  uint32_t index;
  const char* description;
  SampleSpec sampleSpec;
  ChannelMap channelMap;
  uint32_t ownerModule;
  CVolume volume;
  int mute;
  uint32_t monitorSource;
  const char* monitorSourceName;
  uint64_t latency;
  const char* driver;
  int flags;
  const void* proplist;
  uint64_t configuredLatency;
  uint32_t baseVolume;
  int state;
  uint32_t volumeSteps;
  uint32_t card;
  uint32_t portCount;
  void** ports;
  void* activePort;
  uint8_t formatCount;
  void** formats;
};

using Properties = std::map<std::string, std::string>;
struct Sink {
  int flags = 0;
  std::string description;
  Properties properties;
};

constexpr int kReady = 4, kFailed = 5;
constexpr int kNoFail = 0x0002;
constexpr int kServerChanged = 0x0007 | 0x0010;  // facility server, event "change"

struct Mainloop {
  std::mutex mutex;
  std::condition_variable wake;
  std::deque<std::function<void()>> tasks;
  bool stopping = false;
  std::thread thread;

  void post(std::function<void()> task) {
    std::lock_guard lock(mutex);
    tasks.push_back(std::move(task));
    wake.notify_all();
  }
  void run() {
    for (;;) {
      std::unique_lock lock(mutex);
      wake.wait(lock, [&] { return stopping || !tasks.empty(); });
      if (stopping) return;
      auto task = std::move(tasks.front());
      tasks.pop_front();
      lock.unlock();
      task();
    }
  }
};

struct Context {
  Mainloop* loop = nullptr;
  std::atomic<int> state{0};
  void (*stateCallback)(Context*, void*) = nullptr;
  void* stateData = nullptr;
  void (*subscribeCallback)(Context*, int, uint32_t, void*) = nullptr;
  void* subscribeData = nullptr;
  int mask = 0;
};

struct Operation {};

struct Server {
  std::mutex mutex;
  std::map<std::string, Sink> sinks;
  std::vector<std::string> order;  // the sinks in the order they were added, as a server lists them
  std::string defaultSink;
  std::set<Context*> contexts;
  std::atomic<int> answers{0};
  int defaultsSet = 0;  // defaults a client set
  bool down = false;
  std::set<Context*> waiting;  // connections waiting for the server to come back
};

Server& server() {
  static Server s;
  return s;
}

// Makes `name` the default and tells the subscribed clients that the server changed; the
// server's mutex is held.
void setDefaultLocked(const std::string& name) {
  server().defaultSink = name;
  for (Context* c : server().contexts) {
    if (!(c->mask & 0x0080) || !c->subscribeCallback) continue;
    c->loop->post([c] { c->subscribeCallback(c, kServerChanged, 0, c->subscribeData); });
  }
}

}  // namespace

extern "C" {

Mainloop* pa_threaded_mainloop_new() { return new Mainloop; }
int pa_threaded_mainloop_start(Mainloop* m) {
  m->thread = std::thread([m] { m->run(); });
  return 0;
}
void pa_threaded_mainloop_stop(Mainloop* m) {
  {
    std::lock_guard lock(m->mutex);
    m->stopping = true;
    m->wake.notify_all();
  }
  if (m->thread.joinable()) m->thread.join();
}
void pa_threaded_mainloop_free(Mainloop* m) { delete m; }
void pa_threaded_mainloop_lock(Mainloop*) {}
void pa_threaded_mainloop_unlock(Mainloop*) {}
void* pa_threaded_mainloop_get_api(Mainloop* m) { return m; }

Context* pa_context_new(void* api, const char*) {
  auto* c = new Context;
  c->loop = static_cast<Mainloop*>(api);
  std::lock_guard lock(server().mutex);
  server().contexts.insert(c);
  return c;
}
void pa_context_set_state_callback(Context* c, void (*callback)(Context*, void*), void* data) {
  c->stateCallback = callback;
  c->stateData = data;
}
void pa_context_set_subscribe_callback(Context* c, void (*callback)(Context*, int, uint32_t, void*), void* data) {
  std::lock_guard lock(server().mutex);
  c->subscribeCallback = callback;
  c->subscribeData = data;
}
int pa_context_connect(Context* c, const char*, int flags, const void*) {
  std::lock_guard lock(server().mutex);
  if (server().down) {
    // As the library does: a connection told not to fail waits for the server to come back.
    if (flags & kNoFail) {
      server().waiting.insert(c);
    } else {
      c->loop->post([c] {
        c->state = kFailed;
        if (c->stateCallback) c->stateCallback(c, c->stateData);
      });
    }
    return 0;
  }
  c->loop->post([c] {
    c->state = kReady;
    if (c->stateCallback) c->stateCallback(c, c->stateData);
  });
  return 0;
}
int pa_context_get_state(Context* c) { return c->state.load(); }
Operation* pa_context_subscribe(Context* c, int mask, void (*)(Context*, int, void*), void*) {
  std::lock_guard lock(server().mutex);
  c->mask = mask;
  return new Operation;
}
Operation* pa_context_get_server_info(Context* c, void (*callback)(Context*, const ServerInfo*, void*), void* data) {
  c->loop->post([c, callback, data] {
    std::string name;
    {
      std::lock_guard lock(server().mutex);
      name = server().defaultSink;
    }
    ServerInfo info{};
    info.serverName = "fake sound server";
    info.defaultSinkName = name.empty() ? nullptr : name.c_str();
    callback(c, &info, data);
    ++server().answers;
  });
  return new Operation;
}
Operation* pa_context_get_sink_info_by_name(Context* c, const char* name,
                                            void (*callback)(Context*, const SinkInfo*, int, void*), void* data) {
  c->loop->post([c, callback, data, wanted = std::string(name)] {
    bool found = false;
    Sink sink;
    {
      std::lock_guard lock(server().mutex);
      if (auto it = server().sinks.find(wanted); it != server().sinks.end()) {
        found = true;
        sink = it->second;
      }
    }
    if (found) {
      SinkInfo info{};
      info.name = wanted.c_str();
      info.flags = sink.flags;
      info.proplist = &sink.properties;
      callback(c, &info, 0, data);
      callback(c, nullptr, 1, data);
    } else {
      callback(c, nullptr, -1, data);
    }
    ++server().answers;
  });
  return new Operation;
}
Operation* pa_context_get_sink_info_list(Context* c, void (*callback)(Context*, const SinkInfo*, int, void*),
                                         void* data) {
  c->loop->post([c, callback, data] {
    std::vector<std::pair<std::string, Sink>> sinks;
    {
      std::lock_guard lock(server().mutex);
      for (const std::string& name : server().order)
        if (auto it = server().sinks.find(name); it != server().sinks.end()) sinks.emplace_back(name, it->second);
    }
    for (const auto& [name, sink] : sinks) {
      SinkInfo info{};
      info.name = name.c_str();
      info.description = sink.description.empty() ? nullptr : sink.description.c_str();
      info.flags = sink.flags;
      info.proplist = &sink.properties;
      callback(c, &info, 0, data);
    }
    callback(c, nullptr, 1, data);
    ++server().answers;
  });
  return new Operation;
}
// As the server does: an unknown name is refused, a known one becomes the default.
Operation* pa_context_set_default_sink(Context* c, const char* name, void (*callback)(Context*, int, void*), void* data) {
  const std::string wanted = name ? name : "";
  bool known = false;
  {
    std::lock_guard lock(server().mutex);
    known = server().sinks.count(wanted) > 0;
    if (known) {
      setDefaultLocked(wanted);
      ++server().defaultsSet;
    }
  }
  if (callback) c->loop->post([c, callback, data, known] { callback(c, known ? 1 : 0, data); });
  return new Operation;
}
void pa_operation_unref(Operation* o) { delete o; }
void pa_context_disconnect(Context*) {}
void pa_context_unref(Context* c) {
  {
    std::lock_guard lock(server().mutex);
    server().contexts.erase(c);
    server().waiting.erase(c);
  }
  delete c;
}
const char* pa_proplist_gets(const void* proplist, const char* key) {
  const auto* properties = static_cast<const Properties*>(proplist);
  auto it = properties->find(key);
  return it == properties->end() ? nullptr : it->second.c_str();
}

// The test's controls.
void fake_pulse_reset() {
  std::lock_guard lock(server().mutex);
  server().down = false;
  server().sinks.clear();
  server().order.clear();
  server().defaultSink.clear();
  server().defaultsSet = 0;
}
// A sink with the library's flags and, when `network` is not null, the "node.network" property.
void fake_pulse_add_sink(const char* name, int flags, const char* network) {
  std::lock_guard lock(server().mutex);
  Sink sink;
  sink.flags = flags;
  if (network) sink.properties["node.network"] = network;
  if (!server().sinks.count(name)) server().order.push_back(name);
  server().sinks[name] = sink;
}
// The description the desktop shows for sink `name`.
void fake_pulse_describe_sink(const char* name, const char* description) {
  std::lock_guard lock(server().mutex);
  if (auto it = server().sinks.find(name); it != server().sinks.end()) it->second.description = description;
}
// The sink a client made the default last, "" when none did; the pointer lasts until the next call.
const char* fake_pulse_default_set_by_client() {
  static std::string last;
  std::lock_guard lock(server().mutex);
  last = server().defaultsSet > 0 ? server().defaultSink : std::string();
  return last.c_str();
}
// Makes `name` the default output and tells the subscribed clients that the server changed.
void fake_pulse_set_default(const char* name) {
  std::lock_guard lock(server().mutex);
  setDefaultLocked(name);
}
// The server goes away: every connection fails, and new ones find no server until it is back.
void fake_pulse_fail() {
  std::lock_guard lock(server().mutex);
  server().down = true;
  for (Context* c : server().contexts) {
    c->loop->post([c] {
      c->state = kFailed;
      if (c->stateCallback) c->stateCallback(c, c->stateData);
    });
  }
}
// The server is back: the connections waiting for it are ready.
void fake_pulse_back() {
  std::lock_guard lock(server().mutex);
  server().down = false;
  for (Context* c : server().waiting) {
    c->loop->post([c] {
      c->state = kReady;
      if (c->stateCallback) c->stateCallback(c, c->stateData);
    });
  }
  server().waiting.clear();
}
int fake_pulse_answers() { return server().answers.load(); }

}  // extern "C"
