// The store clients report from their workers to one delegate pointer. A screen goes away on the
// main thread while a worker may be about to call it, so the clients never hold a screen: each
// client's delegate is a relay that lives as long as the program and hands every event to the
// main queue, where it reaches the screen that was the delegate when the event came, if that
// screen still exists.
#pragma once

#include <QObject>
#include <QPointer>
#include <mutex>

#include "platform/MainQueue.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/ototoy/OtotoyManager.h"

namespace storesui {

// Holds the current screen under mutex_ and turns a client's callback into a queued call on that
// screen. Delegate is the client's callback interface: a derived relay overrides its methods,
// packs the arguments of each into a lambda and passes it to deliver. The screen can change
// through become and resign while a worker is inside deliver.
template <class Delegate>
class StoreRelay : public Delegate {
 public:
  // Makes `delegate` (the screen `owner`) the one that gets the events from now on.
  void become(QObject* owner, Delegate* delegate) {
    std::lock_guard lock(mutex_);
    // Both pointers stand for the same screen: the QPointer can tell whether it still exists, the
    // raw Delegate pointer can't. They change under one lock, so deliver never pairs the owner of
    // one screen with the target of another.
    owner_ = owner;
    target_ = delegate;
  }
  // Stops the events for `owner` when it is the one that gets them.
  void resign(QObject* owner) {
    std::lock_guard lock(mutex_);
    // The comparison matters when screens overlap: if B has called become before A calls resign,
    // owner_ is already B and A's late call leaves B connected.
    if (owner_ == owner) owner_ = nullptr, target_ = nullptr;
  }
  bool isTarget(const QObject* owner) const {
    std::lock_guard lock(mutex_);
    // Testing target_ as well keeps a relay that no screen has taken from answering true for a
    // null owner.
    return owner_ == owner && target_;
  }

 protected:
  // The event runs after the client's callback has returned, so it must own what it uses: capture
  // by value, never by reference.
  template <typename F>
  void deliver(F event) {
    QPointer<QObject> owner;
    Delegate* target = nullptr;
    {
      // The lock covers just the copying of the two pointers. The mutex is not recursive, so a
      // screen that called become or resign while it was held would deadlock.
      std::lock_guard lock(mutex_);
      owner = owner_;
      target = target_;
    }
    // Without a screen the event is dropped, not stored; one that calls become later does not get
    // it.
    if (!target) return;
    // The screen is fixed here, at the time of the event. A resign or become that follows does not
    // withdraw or redirect what is already queued, so a screen can still get an event shortly
    // after it resigned.
    platform::MainQueue::async([owner, target, event] {
      // The check and the call run together on the main thread, where screens are also destroyed,
      // so the owner can't go between them.
      if (owner) event(*target);
    });
  }

 private:
  // Mutable so that the const isTarget can lock it.
  mutable std::mutex mutex_;
  QPointer<QObject> owner_;
  // Not cleared when the screen is destroyed, so it may be called only after owner_ has been found
  // alive.
  Delegate* target_ = nullptr;
};

// Adds no state of its own. The same client gets the same relay back, so its screens share one
// target and the latest become wins.
class MoraRelay final : public StoreRelay<MoraManagerDelegate> {
 public:
  // The relay of `client`, installed as its delegate.
  static MoraRelay& of(MoraManager& client);
  void moraDidSignin(const std::optional<std::string>& code) override {
    deliver([code](MoraManagerDelegate& d) { d.moraDidSignin(code); });
  }
  void moraDidPurchaseHitory() override { deliver([](MoraManagerDelegate& d) { d.moraDidPurchaseHitory(); }); }
  void moraPurchaseHistoryDidStop() override {
    deliver([](MoraManagerDelegate& d) { d.moraPurchaseHistoryDidStop(); });
  }
  void moraDidRedownloadRequest(const nlohmann::json& response) override {
    // The JSON is copied whole into the event, since the reference need not outlive the callback.
    deliver([response](MoraManagerDelegate& d) { d.moraDidRedownloadRequest(response); });
  }
  void moraDidGetDownloadList() override { deliver([](MoraManagerDelegate& d) { d.moraDidGetDownloadList(); }); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total) override {
    deliver([=](MoraManagerDelegate& d) { d.downloadProgress(id, track, size, total); });
  }
  void downloadDidCancel(int64_t id, int64_t track) override {
    deliver([=](MoraManagerDelegate& d) { d.downloadDidCancel(id, track); });
  }
  void downloadDidFinish(int64_t id, int64_t track) override {
    deliver([=](MoraManagerDelegate& d) { d.downloadDidFinish(id, track); });
  }
  void downloadAlreadyExists(int64_t id, int64_t track) override {
    deliver([=](MoraManagerDelegate& d) { d.downloadAlreadyExists(id, track); });
  }
  void moraResultError(const std::string& message) override {
    deliver([message](MoraManagerDelegate& d) { d.moraResultError(message); });
  }
  void downloadAllCancel(int64_t id) override { deliver([=](MoraManagerDelegate& d) { d.downloadAllCancel(id); }); }
};

class EOrvaloRelay final : public StoreRelay<EOrvaloManagerDelegate> {
 public:
  // Relays are found by the client's address; a call also puts the relay back as delegate if
  // another has taken its place.
  static EOrvaloRelay& of(EOrvaloManager& client);
  void eOrvaloDidSignin(const std::optional<std::string>& code) override {
    deliver([code](EOrvaloManagerDelegate& d) { d.eOrvaloDidSignin(code); });
  }
  void eOrvaloDidPurchaseHitory(const std::vector<int64_t>& list) override {
    deliver([list](EOrvaloManagerDelegate& d) { d.eOrvaloDidPurchaseHitory(list); });
  }
  void eOrvaloPurchaseHistoryDidStop() override {
    deliver([](EOrvaloManagerDelegate& d) { d.eOrvaloPurchaseHistoryDidStop(); });
  }
  void eOrvaloDidDownloadRequest() override { deliver([](EOrvaloManagerDelegate& d) { d.eOrvaloDidDownloadRequest(); }); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total, bool isAlbum) override {
    deliver([=](EOrvaloManagerDelegate& d) { d.downloadProgress(id, track, size, total, isAlbum); });
  }
  void downloadDidCancel(int64_t id, int64_t track) override {
    deliver([=](EOrvaloManagerDelegate& d) { d.downloadDidCancel(id, track); });
  }
  void downloadDidFinish(int64_t id, int64_t track, bool isAlbum) override {
    // Finished albums are passed on too. Telling them apart is left to the screen:
    // ImportEOrvaloListViewController acts only when isAlbum is false.
    deliver([=](EOrvaloManagerDelegate& d) { d.downloadDidFinish(id, track, isAlbum); });
  }
  void eOrvaloDownloadDidFinish(int64_t id, int64_t track) override {
    deliver([=](EOrvaloManagerDelegate& d) { d.eOrvaloDownloadDidFinish(id, track); });
  }
  void downloadAlreadyExists(int64_t id, int64_t track) override {
    deliver([=](EOrvaloManagerDelegate& d) { d.downloadAlreadyExists(id, track); });
  }
  void eOrvaloResultError(const std::string& message) override {
    deliver([message](EOrvaloManagerDelegate& d) { d.eOrvaloResultError(message); });
  }
  void downloadAllCancel(int64_t id) override { deliver([=](EOrvaloManagerDelegate& d) { d.downloadAllCancel(id); }); }
};

// Works as the other two relays do; here the finish event also carries reDownload, handed on
// unchanged.
class OtotoyRelay final : public StoreRelay<OtotoyManagerDelegate> {
 public:
  static OtotoyRelay& of(OtotoyManager& client);
  void ototoyDidSignin(const std::optional<std::string>& result) override {
    deliver([result](OtotoyManagerDelegate& d) { d.ototoyDidSignin(result); });
  }
  void ototoyDidPurchaseHitory() override { deliver([](OtotoyManagerDelegate& d) { d.ototoyDidPurchaseHitory(); }); }
  void ototoyPurchaseHistoryDidStop() override {
    deliver([](OtotoyManagerDelegate& d) { d.ototoyPurchaseHistoryDidStop(); });
  }
  void ototoyListInAlbum() override { deliver([](OtotoyManagerDelegate& d) { d.ototoyListInAlbum(); }); }
  void downloadProgress(int64_t id, int64_t track, int64_t size, int64_t total) override {
    deliver([=](OtotoyManagerDelegate& d) { d.downloadProgress(id, track, size, total); });
  }
  void downloadDidCancel(int64_t id, int64_t track) override {
    deliver([=](OtotoyManagerDelegate& d) { d.downloadDidCancel(id, track); });
  }
  void downloadDidFinish(int64_t id, int64_t track, bool reDownload) override {
    deliver([=](OtotoyManagerDelegate& d) { d.downloadDidFinish(id, track, reDownload); });
  }
  void downloadAlreadyExists(int64_t id, int64_t track) override {
    deliver([=](OtotoyManagerDelegate& d) { d.downloadAlreadyExists(id, track); });
  }
  void ototoyResultError(const std::string& message) override {
    deliver([message](OtotoyManagerDelegate& d) { d.ototoyResultError(message); });
  }
  void downloadAllCancel(int64_t id) override { deliver([=](OtotoyManagerDelegate& d) { d.downloadAllCancel(id); }); }
};

}  // namespace storesui
