#include "platform/SoundServerWatch.h"

#include <dlfcn.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

namespace platform {
// A named namespace: unity builds join this file with others that have their own loaders.
namespace pulseabi {

// libpulse's public C interface, as far as it is used here (its ABI has been stable since 0.9).
struct PaContext;
struct PaMainloop;
struct PaMainloopApi;
struct PaOperation;
struct PaProplist;

constexpr int kChannelsMax = 32;
struct PaSampleSpec {
  int format;
  uint32_t rate;
  uint8_t channels;
};
struct PaChannelMap {
  uint8_t channels;
  int map[kChannelsMax];
};
struct PaCVolume {
  uint8_t channels;
  uint32_t values[kChannelsMax];
};
struct PaServerInfo {
  const char* userName;
  const char* hostName;
  const char* serverVersion;
  const char* serverName;
  PaSampleSpec sampleSpec;
  const char* defaultSinkName;
  // Later fields are not read.
};
struct PaSinkInfo {
  const char* name;
  uint32_t index;
  const char* description;
  PaSampleSpec sampleSpec;
  PaChannelMap channelMap;
  uint32_t ownerModule;
  PaCVolume volume;
  int mute;
  uint32_t monitorSource;
  const char* monitorSourceName;
  uint64_t latency;
  const char* driver;
  int flags;
  PaProplist* proplist;
  // Later fields are not read.
};

constexpr int kContextNoAutospawn = 0x0001, kContextNoFail = 0x0002;
constexpr int kContextReady = 4, kContextFailed = 5, kContextTerminated = 6;
constexpr int kSubscriptionMaskSink = 0x0001, kSubscriptionMaskServer = 0x0080;
constexpr int kFacilityMask = 0x000F, kFacilitySink = 0x0000, kFacilityServer = 0x0007;
constexpr int kSinkNetwork = 0x0008;

using StateCallback = void (*)(PaContext*, void*);
using SubscribeCallback = void (*)(PaContext*, int, uint32_t, void*);
using SuccessCallback = void (*)(PaContext*, int, void*);
using ServerInfoCallback = void (*)(PaContext*, const PaServerInfo*, void*);
using SinkInfoCallback = void (*)(PaContext*, const PaSinkInfo*, int, void*);

struct PulseApi {
  PaMainloop* (*mainloopNew)();
  int (*mainloopStart)(PaMainloop*);
  void (*mainloopStop)(PaMainloop*);
  void (*mainloopFree)(PaMainloop*);
  void (*mainloopLock)(PaMainloop*);
  void (*mainloopUnlock)(PaMainloop*);
  PaMainloopApi* (*mainloopGetApi)(PaMainloop*);
  PaContext* (*contextNew)(PaMainloopApi*, const char*);
  void (*contextSetStateCallback)(PaContext*, StateCallback, void*);
  void (*contextSetSubscribeCallback)(PaContext*, SubscribeCallback, void*);
  int (*contextConnect)(PaContext*, const char*, int, const void*);
  int (*contextGetState)(PaContext*);
  PaOperation* (*contextSubscribe)(PaContext*, int, SuccessCallback, void*);
  PaOperation* (*contextGetServerInfo)(PaContext*, ServerInfoCallback, void*);
  PaOperation* (*contextGetSinkInfoList)(PaContext*, SinkInfoCallback, void*);
  PaOperation* (*contextSetDefaultSink)(PaContext*, const char*, SuccessCallback, void*);
  void (*operationUnref)(PaOperation*);
  void (*contextDisconnect)(PaContext*);
  void (*contextUnref)(PaContext*);
  const char* (*proplistGets)(const PaProplist*, const char*);
};

template <typename F>
bool bindSymbol(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

// Loaded once per name and kept: the library's threads and atexit handlers outlive any one watch.
const PulseApi* loadPulse(const std::string& library) {
  static std::mutex mutex;
  // Never destroyed: a watch stopped during the process's exit still reaches its functions.
  static auto* loadedByName = new std::map<std::string, std::unique_ptr<PulseApi>>();
  std::lock_guard lock(mutex);
  if (auto it = loadedByName->find(library); it != loadedByName->end()) return it->second.get();
  auto& loaded = (*loadedByName)[library];
  void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto api = std::make_unique<PulseApi>();
  PulseApi& a = *api;
  const bool ok = bindSymbol(handle, "pa_threaded_mainloop_new", a.mainloopNew) &&
                  bindSymbol(handle, "pa_threaded_mainloop_start", a.mainloopStart) &&
                  bindSymbol(handle, "pa_threaded_mainloop_stop", a.mainloopStop) &&
                  bindSymbol(handle, "pa_threaded_mainloop_free", a.mainloopFree) &&
                  bindSymbol(handle, "pa_threaded_mainloop_lock", a.mainloopLock) &&
                  bindSymbol(handle, "pa_threaded_mainloop_unlock", a.mainloopUnlock) &&
                  bindSymbol(handle, "pa_threaded_mainloop_get_api", a.mainloopGetApi) &&
                  bindSymbol(handle, "pa_context_new", a.contextNew) &&
                  bindSymbol(handle, "pa_context_set_state_callback", a.contextSetStateCallback) &&
                  bindSymbol(handle, "pa_context_set_subscribe_callback", a.contextSetSubscribeCallback) &&
                  bindSymbol(handle, "pa_context_connect", a.contextConnect) &&
                  bindSymbol(handle, "pa_context_get_state", a.contextGetState) &&
                  bindSymbol(handle, "pa_context_subscribe", a.contextSubscribe) &&
                  bindSymbol(handle, "pa_context_get_server_info", a.contextGetServerInfo) &&
                  bindSymbol(handle, "pa_context_get_sink_info_list", a.contextGetSinkInfoList) &&
                  bindSymbol(handle, "pa_context_set_default_sink", a.contextSetDefaultSink) &&
                  bindSymbol(handle, "pa_operation_unref", a.operationUnref) &&
                  bindSymbol(handle, "pa_context_disconnect", a.contextDisconnect) &&
                  bindSymbol(handle, "pa_context_unref", a.contextUnref) &&
                  bindSymbol(handle, "pa_proplist_gets", a.proplistGets);
  if (ok) loaded = std::move(api);
  return loaded.get();
}

}  // namespace pulseabi

struct SoundServerWatch::Loop {
  const pulseabi::PulseApi& pa;
  SoundServerWatch& owner;
  pulseabi::PaMainloop* mainloop = nullptr;
  pulseabi::PaContext* context = nullptr;

  Loop(const pulseabi::PulseApi& api, SoundServerWatch& watch) : pa(api), owner(watch) {}

  // All below run on the library's thread.
  void unref(pulseabi::PaOperation* operation) {
    if (operation) pa.operationUnref(operation);
  }

  void query() {
    unref(pa.contextGetServerInfo(
        context,
        [](pulseabi::PaContext*, const pulseabi::PaServerInfo* info, void* self) { static_cast<Loop*>(self)->serverInfo(info); }, this));
  }

  // One answer's list of outputs, gathered apart: answers to questions asked close together
  // (a sink and the server changing at once) arrive one after the other.
  struct Gather {
    Loop* loop;
    std::vector<Output> outputs;
    std::string defaultName;
  };

  void serverInfo(const pulseabi::PaServerInfo* info) {
    auto* gather = new Gather{this, {}, info && info->defaultSinkName ? info->defaultSinkName : ""};
    // Every output, then the default among them: the chooser lists them all.
    pulseabi::PaOperation* operation = pa.contextGetSinkInfoList(
        context,
        [](pulseabi::PaContext*, const pulseabi::PaSinkInfo* sink, int end, void* data) {
          auto* gather = static_cast<Gather*>(data);
          if (sink) {
            gather->loop->sinkInfo(*sink, gather->outputs);
          } else if (end != 0) {
            // The whole list, or an error: what arrived is what there is.
            gather->loop->owner.publish(std::move(gather->outputs), std::move(gather->defaultName));
            delete gather;
          }
        },
        gather);
    if (operation) {
      pa.operationUnref(operation);
    } else {
      delete gather;
    }
  }

  void sinkInfo(const pulseabi::PaSinkInfo& sink, std::vector<Output>& outputs) {
    // PulseAudio marks its tunnel and AirPlay sinks; PipeWire's service marks the nodes that are
    // network nodes, and names them so in their properties too.
    const char* networkNode = sink.proplist ? pa.proplistGets(sink.proplist, "node.network") : nullptr;
    Output output;
    output.name = sink.name ? sink.name : "";
    output.description = sink.description && *sink.description ? sink.description : output.name;
    output.network = (sink.flags & pulseabi::kSinkNetwork) != 0 || (networkNode && std::strcmp(networkNode, "true") == 0);
    if (!output.name.empty()) outputs.push_back(std::move(output));
  }

  void stateChanged() {
    const int state = pa.contextGetState(context);
    if (state == pulseabi::kContextReady) {
      wasReady_ = true;
      pa.contextSetSubscribeCallback(
          context,
          [](pulseabi::PaContext*, int event, uint32_t, void* self) {
            const int facility = event & pulseabi::kFacilityMask;
            if (facility == pulseabi::kFacilitySink || facility == pulseabi::kFacilityServer) static_cast<Loop*>(self)->query();
          },
          this);
      unref(pa.contextSubscribe(context, pulseabi::kSubscriptionMaskSink | pulseabi::kSubscriptionMaskServer, nullptr, nullptr));
      query();
    } else if (state == pulseabi::kContextFailed || state == pulseabi::kContextTerminated) {
      owner.publish({}, {});
      reconnect();
    }
  }

  // A new connection in place of the failed one, waiting for the server to come back (a restart of
  // the sound server would otherwise end the following for the rest of the run). Only after a
  // connection that had been ready: one refused from the start would be refused again at once.
  void reconnect() {
    if (!wasReady_) return;
    wasReady_ = false;
    pulseabi::PaContext* failed = context;
    pa.contextSetStateCallback(failed, nullptr, nullptr);
    pa.contextSetSubscribeCallback(failed, nullptr, nullptr);
    context = pa.contextNew(pa.mainloopGetApi(mainloop), "Orvalo");
    // The library holds the failed context until this callback returns.
    pa.contextDisconnect(failed);
    pa.contextUnref(failed);
    if (!context) return;
    connect(pulseabi::kContextNoFail);
  }

  bool connect(int flags) {
    pa.contextSetStateCallback(
        context, [](pulseabi::PaContext*, void* self) { static_cast<Loop*>(self)->stateChanged(); }, this);
    // Never starts a server of its own: without one there is no route to follow.
    return pa.contextConnect(context, nullptr, pulseabi::kContextNoAutospawn | flags, nullptr) >= 0;
  }

  bool wasReady_ = false;
};

SoundServerWatch::SoundServerWatch() = default;

namespace {
std::mutex libraryMutex;
std::string& chosenLibrary() {
  static std::string name;
  return name;
}
}  // namespace

void SoundServerWatch::setLibrary(const std::string& library) {
  std::lock_guard lock(libraryMutex);
  chosenLibrary() = library;
}

std::string SoundServerWatch::library() {
  std::lock_guard lock(libraryMutex);
  return chosenLibrary().empty() ? std::string(kLibraryName) : chosenLibrary();
}

std::unique_ptr<SoundServerWatch> SoundServerWatch::start(const std::string& library) {
  const pulseabi::PulseApi* pa = pulseabi::loadPulse(library == kLibraryName ? SoundServerWatch::library() : library);
  if (!pa) return nullptr;
  std::unique_ptr<SoundServerWatch> watch(new SoundServerWatch());
  watch->changeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (watch->changeFd_ < 0) return nullptr;
  auto loop = std::make_unique<Loop>(*pa, *watch);
  loop->mainloop = pa->mainloopNew();
  if (!loop->mainloop) return nullptr;
  loop->context = pa->contextNew(pa->mainloopGetApi(loop->mainloop), "Orvalo");
  if (!loop->context) {
    pa->mainloopFree(loop->mainloop);
    return nullptr;
  }
  if (!loop->connect(0) || pa->mainloopStart(loop->mainloop) < 0) {
    pa->contextUnref(loop->context);
    pa->mainloopFree(loop->mainloop);
    return nullptr;
  }
  watch->loop_ = std::move(loop);
  return watch;
}

SoundServerWatch::~SoundServerWatch() {
  if (loop_) {
    const pulseabi::PulseApi& pa = loop_->pa;
    // Once stopped, the library's thread has ended and no callback runs.
    pa.mainloopStop(loop_->mainloop);
    if (loop_->context) {
      pa.contextDisconnect(loop_->context);
      pa.contextUnref(loop_->context);
    }
    pa.mainloopFree(loop_->mainloop);
  }
  if (changeFd_ >= 0) ::close(changeFd_);
}

std::vector<SoundServerWatch::Output> SoundServerWatch::outputs() const {
  std::lock_guard lock(mutex_);
  return outputs_;
}

std::string SoundServerWatch::defaultOutput() const {
  std::lock_guard lock(mutex_);
  return defaultName_;
}

bool SoundServerWatch::setDefaultOutput(const std::string& name) {
  if (!loop_ || name.empty()) return false;
  const pulseabi::PulseApi& pa = loop_->pa;
  // Called from the program's threads: the library wants its loop held around every call.
  pa.mainloopLock(loop_->mainloop);
  bool sent = false;
  if (loop_->context && pa.contextGetState(loop_->context) == pulseabi::kContextReady) {
    pulseabi::PaOperation* operation = pa.contextSetDefaultSink(loop_->context, name.c_str(), nullptr, nullptr);
    sent = operation != nullptr;
    if (operation) pa.operationUnref(operation);
  }
  pa.mainloopUnlock(loop_->mainloop);
  return sent;
}

void SoundServerWatch::publish(std::vector<Output> outputs, std::string defaultName) {
  bool network = false;
  for (const Output& output : outputs)
    if (output.name == defaultName) network = output.network;
  bool changed = false;
  {
    std::lock_guard lock(mutex_);
    changed = outputs != outputs_ || defaultName != defaultName_;
    outputs_ = std::move(outputs);
    defaultName_ = std::move(defaultName);
  }
  if (network_.exchange(network) != network) changed = true;
  if (changed) signalChange();
}

void SoundServerWatch::signalChange() {
  const uint64_t one = 1;
  [[maybe_unused]] ssize_t n = ::write(changeFd_, &one, sizeof one);
}

void SoundServerWatch::drainChanges() {
  uint64_t count = 0;
  [[maybe_unused]] ssize_t n = ::read(changeFd_, &count, sizeof count);
}

}  // namespace platform
