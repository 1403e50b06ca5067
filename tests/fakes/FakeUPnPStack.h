// A UPnP stack for tests of discovery and device control: control points record the searches
// sent and whether they were stopped, the test adds, replaces and drops stack devices and
// delivers the stack's callbacks itself, and devices answer actions through a script that
// sees every posted action and its arguments. Callbacks run on the thread the test calls from.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "playback/upnp/stack/UPnPControlPoint.h"

// Lets a test play the whole network side of UPnP. The stack makes control points that share one
// action poster, and devices added to a control point are built with that poster, so a single
// script can answer for them all. The code under test receives only a handle, while the stack
// keeps the real fake for the test to reach through current(). State is guarded by a mutex in each
// object, and the locks are released before a script or delegate runs, so either may call back in.
// A delegate has to be set before a device is added, or the announcement goes to nobody.
class FakeUPnPActionPoster : public UPnPActionPoster {
 public:
  struct Post {
    std::string serviceType;
    std::string action;
    // A copy of the arguments as they were posted, taken before postAction replaces the caller's
    // dictionary with the answer.
    platform::Dictionary arguments;
  };
  // Answers one post: fills the outputs, or returns false to fail it.
  using Script = std::function<bool(const Post& post, platform::Dictionary& outputs)>;

  // Takes effect for posts that start afterwards; one already running keeps the script it copied.
  void setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }
  std::vector<Post> posts() const {
    std::lock_guard lock(mutex_);
    return posts_;
  }
  // The error a scripted failure gives (a SOAP fault is UPnPFaultErrorDomain with its code).
  void setFailure(platform::Error failure) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(failure);
  }

  // `arguments` goes in as the inputs and, on success, comes back as the complete answer. On
  // failure it is left as it was and only `error`, if given, is written.
  bool postAction(const UPnPStackService& service, const UPnPStackAction& action, platform::Dictionary& arguments,
                  platform::Error* error) override {
    Post post{service.serviceType, action.name, arguments};
    Script script;
    platform::Error failure;
    {
      // The post is recorded before it is answered, so failed ones count as well. Script and
      // failure are copied out because the script runs without the lock: it may block, as a gated
      // server does, while other threads post or the test calls posts().
      std::lock_guard lock(mutex_);
      posts_.push_back(post);
      script = script_;
      failure = failure_;
    }
    platform::Dictionary outputs;
    // Without a script every post succeeds, with its declared outputs empty.
    if (script && !script(post, outputs)) {
      if (error) *error = failure;
      return false;
    }
    // The answer holds exactly the arguments the action declares, each as a string. For GetVolume
    // with a script that sets CurrentVolume to "20", it holds InstanceID, Channel and
    // CurrentVolume. A declared output the script left out becomes an empty string, and a key the
    // action does not declare is dropped.
    platform::Dictionary all;
    for (const UPnPStackArgument& argument : action.arguments) {
      const platform::Dictionary& source = argument.isInput ? arguments : outputs;
      auto found = source.find(argument.name);
      all[argument.name] = found == source.end() ? std::string() : found->second.toString();
    }
    arguments = std::move(all);
    return true;
  }

 private:
  mutable std::mutex mutex_;
  Script script_;
  // Used for every failed post until setFailure replaces it; failing does not reset it.
  platform::Error failure_{"FakeUPnPStack", 1, "scripted failure", {}};
  std::vector<Post> posts_;
};

// Services in the shape real renderers and servers describe them.
namespace FakeUPnPServices {

// The bool stored with each argument is the isInput flag by which postAction picks the value's
// source, so a name put in the wrong list would be answered from the wrong dictionary.
inline UPnPStackAction action(std::string name, std::vector<std::string> inputs, std::vector<std::string> outputs = {}) {
  UPnPStackAction result{std::move(name), {}};
  for (std::string& input : inputs) result.arguments.push_back({std::move(input), true, ""});
  for (std::string& output : outputs) result.arguments.push_back({std::move(output), false, ""});
  return result;
}

// Pass another list to describe a renderer with fewer ways to seek, such as only "REL_TIME".
inline UPnPStackService avTransport(std::vector<std::string> seekModes = {"ABS_TIME", "REL_TIME"}) {
  UPnPStackService service;
  service.serviceType = "urn:schemas-upnp-org:service:AVTransport:1";
  service.serviceId = "urn:upnp-org:serviceId:AVTransport";
  service.actions = {
      action("SetAVTransportURI", {"InstanceID", "CurrentURI", "CurrentURIMetaData"}),
      action("Play", {"InstanceID", "Speed"}),
      action("Stop", {"InstanceID"}),
      action("Pause", {"InstanceID"}),
      action("Seek", {"InstanceID", "Unit", "Target"}),
      action("GetPositionInfo", {"InstanceID"},
             {"Track", "TrackDuration", "TrackMetaData", "TrackURI", "RelTime", "AbsTime", "RelCount", "AbsCount"}),
      action("GetTransportInfo", {"InstanceID"},
             {"CurrentTransportState", "CurrentTransportStatus", "CurrentSpeed"}),
  };
  service.stateVariables = {{"A_ARG_TYPE_SeekMode", "", std::move(seekModes)}, {"TransportState", "", {}}};
  return service;
}

// With false the service still offers GetVolume but not SetVolume, for a renderer whose volume can
// be read and not changed.
inline UPnPStackService renderingControl(bool withSetVolume = true) {
  UPnPStackService service;
  service.serviceType = "urn:schemas-upnp-org:service:RenderingControl:1";
  service.serviceId = "urn:upnp-org:serviceId:RenderingControl";
  service.actions = {action("GetVolume", {"InstanceID", "Channel"}, {"CurrentVolume"})};
  if (withSetVolume) service.actions.push_back(action("SetVolume", {"InstanceID", "Channel", "DesiredVolume"}));
  service.stateVariables = {{"Volume", "", {}}};
  return service;
}

inline UPnPStackService contentDirectory() {
  UPnPStackService service;
  service.serviceType = "urn:schemas-upnp-org:service:ContentDirectory:1";
  service.serviceId = "urn:upnp-org:serviceId:ContentDirectory";
  // A script answering Browse must use these four output names exactly, since postAction drops
  // others.
  service.actions = {action("Browse",
                            {"ObjectID", "BrowseFlag", "Filter", "StartingIndex", "RequestedCount", "SortCriteria"},
                            {"Result", "NumberReturned", "TotalMatches", "UpdateID"})};
  return service;
}

// Every renderer made here has the same address and description URL, so devices in one test are
// told apart by their UDN.
inline UPnPStackDeviceDescription renderer(std::string udn, std::string name) {
  return {std::move(udn), std::move(name), "urn:schemas-upnp-org:device:MediaRenderer:1", "Renderer", "10.77.0.1",
          "http://10.77.0.1:49494/description.xml", {}, {avTransport(), renderingControl()}};
}

inline UPnPStackDeviceDescription server(std::string udn, std::string name) {
  return {std::move(udn), std::move(name), "urn:schemas-upnp-org:device:MediaServer:1", "Server", "10.77.0.1",
          "http://10.77.0.1:8200/rootDesc.xml", {}, {contentDirectory()}};
}

}  // namespace FakeUPnPServices

class FakeUPnPControlPoint : public UPnPControlPoint {
 public:
  explicit FakeUPnPControlPoint(std::shared_ptr<FakeUPnPActionPoster> poster) : poster_(std::move(poster)) {}

  // The delegate is not owned. After null is set, later add, drop and tell calls still do their
  // work but notify nobody.
  void setDelegate(UPnPControlPointDelegate* delegate) override {
    std::lock_guard lock(mutex_);
    delegate_ = delegate;
  }
  void search() override { searchWithST(kRootDeviceSearchTarget); }
  void searchWithST(const std::string& searchTarget) override {
    std::lock_guard lock(mutex_);
    searches_.push_back(searchTarget);
  }
  std::shared_ptr<UPnPStackDevice> deviceForUDN(const std::string& udn) override {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(udn);
    // An empty UDN finds nothing, even if a device was added under one. The shared pointer keeps a
    // found device alive after it is dropped or replaced.
    return udn.empty() || found == devices_.end() ? nullptr : found->second;
  }
  // Only sets a flag for the test to check; searches are still recorded and devices can still be
  // added.
  void stop() override { stopped_ = true; }

  // Puts a (new) stack device under its UDN and tells the delegate it was added.
  std::shared_ptr<UPnPStackDevice> add(UPnPStackDeviceDescription description, bool hasMutex = true) {
    // Copied first, because the description is moved into the device on the next line and the UDN
    // is needed after that.
    const std::string udn = description.udn;
    auto device = std::make_shared<UPnPStackDevice>(std::move(description), poster_, hasMutex);
    {
      std::lock_guard lock(mutex_);
      // Stored before the delegate is told, so that it can look the device up from inside the
      // callback. Adding a UDN again replaces the device and reports another addition, with no
      // removal in between.
      devices_[udn] = device;
    }
    tellAdded(udn);
    return device;
  }
  // Drops the device of a UDN and tells the delegate (byebye, or expiry with `invalid`).
  void drop(const std::string& udn, bool invalid = false) {
    {
      std::lock_guard lock(mutex_);
      // Erased before the delegate is told, so a lookup from the callback returns null. The
      // delegate is told even when the UDN was not present.
      devices_.erase(udn);
    }
    if (UPnPControlPointDelegate* delegate = currentDelegate()) {
      invalid ? delegate->controlPointDeviceInvalid(*this, udn) : delegate->controlPointDeviceRemoved(*this, udn);
    }
  }
  void tellAdded(const std::string& udn) {
    if (UPnPControlPointDelegate* delegate = currentDelegate()) delegate->controlPointDeviceAdded(*this, udn);
  }
  void tellUpdated(const std::string& udn) {
    if (UPnPControlPointDelegate* delegate = currentDelegate()) delegate->controlPointDeviceUpdated(*this, udn);
  }

  std::vector<std::string> searches() const {
    std::lock_guard lock(mutex_);
    return searches_;
  }
  bool stopped() const { return stopped_; }
  // Returns a copy so that the lock is gone by the time the caller uses it. Calling the delegate
  // under mutex_ would deadlock as soon as it called deviceForUDN, since the mutex is not
  // recursive.
  UPnPControlPointDelegate* currentDelegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
  }

 private:
  const std::shared_ptr<FakeUPnPActionPoster> poster_;
  mutable std::mutex mutex_;
  UPnPControlPointDelegate* delegate_ = nullptr;
  std::vector<std::string> searches_;
  std::map<std::string, std::shared_ptr<UPnPStackDevice>> devices_;
  // Atomic because stop() and stopped() do not take mutex_.
  std::atomic<bool> stopped_{false};
};

// What the manager owns: a handle on a control point that the stack (and so the test) keeps
// alive after the manager has let it go.
class FakeUPnPControlPointHandle : public UPnPControlPoint {
 public:
  explicit FakeUPnPControlPointHandle(std::shared_ptr<FakeUPnPControlPoint> target) : target_(std::move(target)) {}
  void setDelegate(UPnPControlPointDelegate* delegate) override { target_->setDelegate(delegate); }
  void search() override { target_->search(); }
  void searchWithST(const std::string& searchTarget) override { target_->searchWithST(searchTarget); }
  std::shared_ptr<UPnPStackDevice> deviceForUDN(const std::string& udn) override { return target_->deviceForUDN(udn); }
  void stop() override { target_->stop(); }

 private:
  // Destroying the handle only gives up this reference. It does not stop the target or clear its
  // delegate, so a test can see whether the owner did both.
  std::shared_ptr<FakeUPnPControlPoint> target_;
};

class FakeUPnPStack : public UPnPStack {
 public:
  std::unique_ptr<UPnPControlPoint> createControlPoint() override {
    std::lock_guard lock(mutex_);
    // Counted before the failure check, so failed attempts show up too: after setFailStart(true)
    // and two calls, created() is 2 and current() is still null.
    ++created_;
    if (failStart_) return nullptr;
    // Earlier control points stay in the list, so a test can hold on to one and deliver late
    // callbacks from it after a newer one exists.
    controlPoints_.push_back(std::make_shared<FakeUPnPControlPoint>(poster_));
    return std::make_unique<FakeUPnPControlPointHandle>(controlPoints_.back());
  }

  // The control point made last; none before the first.
  std::shared_ptr<FakeUPnPControlPoint> current() const {
    std::lock_guard lock(mutex_);
    return controlPoints_.empty() ? nullptr : controlPoints_.back();
  }
  int created() const {
    std::lock_guard lock(mutex_);
    return created_;
  }
  void setFailStart(bool fail) {
    std::lock_guard lock(mutex_);
    failStart_ = fail;
  }
  const std::shared_ptr<FakeUPnPActionPoster>& poster() const { return poster_; }

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeUPnPControlPoint>> controlPoints_;
  int created_ = 0;
  bool failStart_ = false;
  // Made with the stack and never replaced, so a script set before the first control point exists
  // also serves later ones, and poster() needs no lock.
  const std::shared_ptr<FakeUPnPActionPoster> poster_ = std::make_shared<FakeUPnPActionPoster>();
};
