// A fake e-orvalo downloader service on loopback, written from the service's published request
// forms with its own HTTP server and its own envelope writing (never the client's code). It takes
// the SOAP 1.1 POSTs at the service path, checks each request's form (POST, "Content-Type",
// "SOAPAction" as namespace and action, a Content-Length equal to the body's bytes, a well-formed
// envelope whose action element is in the service namespace, the parameters the action takes),
// and answers the way the real service does: envelopes whose elements carry namespace prefixes.
// It registers devices (a device key percent-encoded as the clients send it), issues the token,
// checks it, lists orders, goods, items, item details and download addresses from its purchases,
// and serves the files by GET. Every request is logged; any action's next answer can be scripted
// (a result code, a missing one, any HTTP response: a stall, a body that is not XML). The calls of
// one action can be held unanswered at a gate.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "fakes/http/LoopbackHttpServer.h"

class FakeEOrvaloStore {
 public:
  static constexpr const char* kServicePath = "/dlws/brevant/4.0/DownloaderWebService.asmx";

  struct Item {
    std::string itemNo;
    std::string itemType = "Primary";  // "Secondary" items are extras of an album
    std::string itemID;
    std::string trackTitle;
    std::string itemExt = "flac";
    std::string fileTypeName = "FLAC 96kHz/24bit";
    std::string content;  // the file's bytes
  };
  struct Goods {
    std::string goodsNo;
    std::string goodsType = "Album";  // or "Track"
    std::string albumTitle, albumArtist;
    std::vector<Item> items;
  };
  struct Order {
    std::string orderID;
    std::string purchaseDate;  // "YYYY-MM-DDThh:mm:ss"
    std::vector<Goods> goods;
  };
  // One action as received: its name and parameters.
  struct Call {
    std::string action;
    std::map<std::string, std::string> parameters;
  };

  FakeEOrvaloStore(std::string serviceNamespace, std::string deviceKey);
  ~FakeEOrvaloStore();

  std::string baseUrl() const { return server_.baseUrl(); }
  const std::string& serviceNamespace() const { return namespace_; }
  fakehttp::LoopbackHttpServer& server() { return server_; }

  void addOrder(Order order);
  // The token the next registration issues.
  void setIssuedToken(std::string token);
  const std::string& issuedToken() const { return token_; }
  // Tokens the service takes (the issued ones, and these).
  void acceptToken(const std::string& token);
  void revokeTokens();
  // The action's next answer carries this ResCode (none: no ResCode element) and nothing else.
  void scriptResCode(const std::string& action, std::optional<std::string> code);
  // The action's next answer is this response.
  void scriptResponse(const std::string& action, fakehttp::Response response);

  // While an action is held, its calls wait unanswered; releasing answers them. The store
  // releases when it goes.
  void holdAction(std::string action);
  void releaseAction();
  // Waits (at most `limit`) until `count` calls wait at the gate.
  bool waitForHeld(size_t count, std::chrono::milliseconds limit);

  std::vector<fakehttp::Request> requests() const { return server_.requests(); }
  std::vector<Call> calls() const;
  // What was wrong with requests that broke the service's form, one line each.
  std::vector<std::string> formErrors() const;
  std::string fileUrl(const Item& item) const;
  // The file of this item is answered with the response's fault (a stall, a cut, a status); its
  // body is the file's.
  void setFileFault(const std::string& itemID, fakehttp::Response fault);

 private:
  fakehttp::Response handle(const fakehttp::Request& request);
  fakehttp::Response answerCall(const Call& call);
  void formError(std::string what);

  std::string namespace_, deviceKey_, token_ = "T0k3n&<é>";
  mutable std::mutex mutex_;
  std::vector<Order> orders_;
  std::vector<std::string> tokens_;
  std::map<std::string, std::deque<fakehttp::Response>> scripted_;
  std::vector<Call> calls_;
  std::vector<std::string> formErrors_;
  std::map<std::string, fakehttp::Response> fileFaults_;
  std::string heldAction_;
  size_t held_ = 0;
  std::condition_variable gateChanged_;
  fakehttp::LoopbackHttpServer server_;
};
