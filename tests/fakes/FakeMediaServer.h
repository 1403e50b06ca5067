// A media server for tests of browsing: it answers the ContentDirectory Browse posts of a
// FakeUPnPStack from containers the test fills, in pages of at most the count asked for (and of
// at most `maxReturned` when set, as servers that cap their pages do), writing each page as a
// DIDL-Lite document of its own. The test can make the next posts fail and can hold every
// Browse at a gate until it opens it. Every request is recorded. Answers run on the device's
// action threads.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "fakes/FakeUPnPStack.h"

class FakeMediaServer {
 public:
  struct Object {
    std::string id;
    std::string title;
    std::string upnpClass;  // "object.item.audioItem.musicTrack", "object.container" ...
    std::string artist;
    std::string album;
    std::string duration;     // "H:MM:SS.mmm" on the res element; empty: none
    std::string resourceURL;  // empty: no res element
    std::vector<std::pair<std::string, std::string>> albumArt;  // URI, DLNA profile ("JPEG_TN" ...)
  };
  struct Request {
    std::string objectId;
    uint32_t startingIndex = 0;
    uint32_t requestedCount = 0;
  };

  static Object track(std::string id, std::string title, std::string resourceURL = {}) {
    return {std::move(id), std::move(title), "object.item.audioItem.musicTrack", "Artist", "Album", "0:03:05.000",
            std::move(resourceURL), {}};
  }
  static Object folder(std::string id, std::string title) {
    return {std::move(id), std::move(title), "object.container.storageFolder", "", "", "", "", {}};
  }

  // Answers the Browse posts of the stack's devices from now on.
  explicit FakeMediaServer(FakeUPnPActionPoster& poster) : state_(std::make_shared<State>()) {
    poster.setScript([state = state_](const FakeUPnPActionPoster::Post& post, platform::Dictionary& outputs) {
      return post.action == "Browse" ? state->answer(post, outputs) : false;
    });
  }

  void setContainer(const std::string& id, std::vector<Object> children) {
    std::lock_guard lock(state_->mutex);
    state_->containers[id] = std::move(children);
  }
  // `count` tracks "<prefix>1" ... in container `id`, their ids "<id>/<n>".
  void fillTracks(const std::string& id, int count, const std::string& prefix = "Track ") {
    std::vector<Object> children;
    for (int n = 1; n <= count; ++n)
      children.push_back(track(id + "/" + std::to_string(n), prefix + std::to_string(n),
                               "http://10.77.0.1:8200/MediaItems/" + std::to_string(n) + ".flac"));
    setContainer(id, std::move(children));
  }
  void setMaxReturned(uint32_t count) {
    std::lock_guard lock(state_->mutex);
    state_->maxReturned = count;
  }
  // The next `count` Browse posts fail (each retry is a post of its own).
  void failNext(int count) {
    std::lock_guard lock(state_->mutex);
    state_->failures = count;
  }
  // The next `count` Browse answers succeed with a Result that is no XML document.
  void breakNext(int count) {
    std::lock_guard lock(state_->mutex);
    state_->broken = count;
  }
  // Every Browse waits until open() (or the server goes).
  void hold() {
    std::lock_guard lock(state_->mutex);
    state_->held = true;
  }
  void open() {
    {
      std::lock_guard lock(state_->mutex);
      state_->held = false;
    }
    state_->changed.notify_all();
  }
  // Browse posts that reached the server, failed ones included.
  std::vector<Request> requests() const {
    std::lock_guard lock(state_->mutex);
    return state_->requests;
  }
  size_t waiting() const {
    std::lock_guard lock(state_->mutex);
    return state_->waiting;
  }

  ~FakeMediaServer() { open(); }

  static std::string escaped(const std::string& text) {
    std::string out;
    for (char c : text) {
      switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
      }
    }
    return out;
  }

  static std::string didl(const std::vector<Object>& objects) {
    std::string text =
        "<DIDL-Lite xmlns=\"urn:schemas-upnp-org:metadata-1-0/DIDL-Lite/\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
        " xmlns:upnp=\"urn:schemas-upnp-org:metadata-1-0/upnp/\" xmlns:dlna=\"urn:schemas-dlna-org:metadata-1-0/\">";
    for (const Object& object : objects) {
      const bool container = object.upnpClass.starts_with("object.container");
      text += container ? "<container" : "<item";
      text += " id=\"" + escaped(object.id) + "\" parentID=\"0\" restricted=\"1\">";
      text += "<dc:title>" + escaped(object.title) + "</dc:title>";
      if (!object.artist.empty()) text += "<upnp:artist>" + escaped(object.artist) + "</upnp:artist>";
      if (!object.album.empty()) text += "<upnp:album>" + escaped(object.album) + "</upnp:album>";
      for (const auto& [uri, profile] : object.albumArt)
        text += "<upnp:albumArtURI dlna:profileID=\"" + profile + "\">" + escaped(uri) + "</upnp:albumArtURI>";
      text += "<upnp:class>" + escaped(object.upnpClass) + "</upnp:class>";
      if (!object.resourceURL.empty()) {
        text += "<res protocolInfo=\"http-get:*:audio/x-flac:*\"";
        if (!object.duration.empty()) text += " duration=\"" + object.duration + "\"";
        text += ">" + escaped(object.resourceURL) + "</res>";
      }
      text += container ? "</container>" : "</item>";
    }
    return text + "</DIDL-Lite>";
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, std::vector<Object>> containers;
    uint32_t maxReturned = 0;
    int failures = 0;
    int broken = 0;
    bool held = false;
    size_t waiting = 0;
    std::vector<Request> requests;

    bool answer(const FakeUPnPActionPoster::Post& post, platform::Dictionary& outputs) {
      auto text = [&](const char* name) {
        auto found = post.arguments.find(name);
        return found == post.arguments.end() ? std::string() : found->second.toString();
      };
      Request request{text("ObjectID"), uint32_t(std::stoul("0" + text("StartingIndex"))),
                      uint32_t(std::stoul("0" + text("RequestedCount")))};
      std::unique_lock lock(mutex);
      requests.push_back(request);
      ++waiting;
      changed.wait(lock, [&] { return !held; });
      --waiting;
      if (failures > 0) {
        --failures;
        return false;
      }
      if (broken > 0) {
        --broken;
        outputs["Result"] = "<DIDL-Lite><item>";
        return true;
      }
      const std::vector<Object>& all = containers[request.objectId];
      uint32_t count = request.requestedCount == 0 ? uint32_t(all.size()) : request.requestedCount;
      if (maxReturned > 0 && count > maxReturned) count = maxReturned;
      std::vector<Object> page;
      for (size_t i = request.startingIndex; i < all.size() && page.size() < count; ++i) page.push_back(all[i]);
      outputs["Result"] = didl(page);
      outputs["NumberReturned"] = std::to_string(page.size());
      outputs["TotalMatches"] = std::to_string(all.size());
      outputs["UpdateID"] = "1";
      return true;
    }
  };
  std::shared_ptr<State> state_;
};
