/*
 * Plays a SOAP music store over loopback HTTP: one service path takes the calls, and "/files/"
 * serves the items that the answers link to. A call passes through handle, which checks its form,
 * logs it, may hold it at a gate and may give a scripted answer; otherwise answerCall builds the
 * reply from the stored orders. Departures from the expected form are collected in formErrors_,
 * and many of them do not stop the call. The state shared by tests and server calls is under
 * mutex_, which is not recursive, so the methods that lock it must not be called with it held.
 */
#include "fakes/stores/FakeEOrvaloStore.h"

#include <algorithm>
#include <utility>

#include <pugixml.hpp>

using fakehttp::Request;
using fakehttp::Response;

namespace {

constexpr const char* kSoapEnvelopeNs = "http://schemas.xmlsoap.org/soap/envelope/";

// Works one character at a time, so the ampersand of an added entity is not escaped again: "a&b<"
// becomes "a&amp;b&lt;".
std::string xmlText(const std::string& text) {
  std::string out;
  for (const char c : text) {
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

// A result field as the service writes it: in the "a" prefix, one per line.
std::string field(const std::string& name, const std::string& value) {
  return "<a:" + name + ">" + xmlText(value) + "</a:" + name + ">\n";
}

// Drops the namespace prefix, so the host may choose its own: "s:Body" has its colon at 1 and
// gives "Body", and a plain "Body" comes back whole.
std::string localName(const char* name) {
  const std::string text = name;
  const size_t colon = text.rfind(':');
  return colon == std::string::npos ? text : text.substr(colon + 1);
}

// The parameters each action takes, in order.
const std::map<std::string, std::vector<std::string>>& actionParameters() {
  // The table is also the list of known actions: handle refuses a name that is not here and
  // compares the parameter names with these, order included.
  static const std::map<std::string, std::vector<std::string>> table{
      {"RegDevice", {"AccessKey", "DeviceName", "DeviceSerialNo"}},
      {"GetDeviceStatus", {"Token"}},
      {"GetOrderList", {"Token", "OrderID"}},
      {"GetGoodsList", {"Token", "OrderID"}},
      {"GetItemList", {"Token", "OrderID", "GoodsNo"}},
      {"GetItemInfo", {"Token", "OrderID", "ItemNo"}},
      {"GetDlInfo", {"Token", "OrderID", "ItemNo"}},
  };
  return table;
}

}  // namespace

FakeEOrvaloStore::FakeEOrvaloStore(std::string serviceNamespace, std::string deviceKey)
    : namespace_(std::move(serviceNamespace)),
      deviceKey_(std::move(deviceKey)),
      server_([this](const Request& request) { return handle(request); }) {}

// The server joins its connections when it goes: none may still wait at the gate.
FakeEOrvaloStore::~FakeEOrvaloStore() { releaseAction(); }

// The order of adding matters: GetOrderList lists orders in it and uses it to decide which come
// after a given one.
void FakeEOrvaloStore::addOrder(Order order) {
  std::lock_guard lock(mutex_);
  orders_.push_back(std::move(order));
}

// Changes only what the next registration hands out; the token is not accepted until RegDevice or
// acceptToken puts it in tokens_.
void FakeEOrvaloStore::setIssuedToken(std::string token) {
  std::lock_guard lock(mutex_);
  token_ = std::move(token);
}

void FakeEOrvaloStore::acceptToken(const std::string& token) {
  std::lock_guard lock(mutex_);
  tokens_.push_back(token);
}

// The token to issue stays as it was, so registering again makes the same string valid once more.
void FakeEOrvaloStore::revokeTokens() {
  std::lock_guard lock(mutex_);
  tokens_.clear();
}

void FakeEOrvaloStore::scriptResCode(const std::string& action, std::optional<std::string> code) {
  // No code leaves the ResCode element out altogether, whereas an empty string still writes an
  // empty element.
  std::string inner = code ? field("ResCode", *code) : std::string();
  const std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"") +
                           kSoapEnvelopeNs + "\"><s:Body><" + action + "Response xmlns=\"" + xmlText(namespace_) +
                           "\"><" + action + "Result xmlns:a=\"" + xmlText(namespace_) + "\">\n" + inner + "</" +
                           action + "Result></" + action + "Response></s:Body></s:Envelope>";
  scriptResponse(action, Response::text(200, body, "text/xml; charset=utf-8"));
}

// Answers queue up per action, and each serves one call, first in, first out. A call refused for
// its form does not use one up.
void FakeEOrvaloStore::scriptResponse(const std::string& action, Response response) {
  std::lock_guard lock(mutex_);
  scripted_[action].push_back(std::move(response));
}

std::vector<FakeEOrvaloStore::Call> FakeEOrvaloStore::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

std::vector<std::string> FakeEOrvaloStore::formErrors() const {
  std::lock_guard lock(mutex_);
  return formErrors_;
}

void FakeEOrvaloStore::formError(std::string what) {
  std::lock_guard lock(mutex_);
  formErrors_.push_back(std::move(what));
}

// Unlike a scripted answer, a file fault is not used up: it applies to each download of the item
// until replaced.
void FakeEOrvaloStore::setFileFault(const std::string& itemID, fakehttp::Response fault) {
  std::lock_guard lock(mutex_);
  fileFaults_[itemID] = std::move(fault);
}

// handle compares request paths with this same "/files/ID.EXT" form, so the two must change
// together.
std::string FakeEOrvaloStore::fileUrl(const Item& item) const {
  return baseUrl() + "/files/" + item.itemID + "." + item.itemExt;
}

// One action is held at a time, and an empty name holds none. Calls already waiting leave only
// when the name is empty, so naming another action does not free them.
void FakeEOrvaloStore::holdAction(std::string action) {
  std::lock_guard lock(mutex_);
  heldAction_ = std::move(action);
}

void FakeEOrvaloStore::releaseAction() {
  std::lock_guard lock(mutex_);
  heldAction_.clear();
  gateChanged_.notify_all();
}

// Counts the calls waiting at this moment, not those held so far; false means the limit passed
// first.
bool FakeEOrvaloStore::waitForHeld(size_t count, std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return gateChanged_.wait_for(lock, limit, [&] { return held_ >= count; });
}

Response FakeEOrvaloStore::handle(const Request& request) {
  if (request.method == "GET" && request.path.rfind("/files/", 0) == 0) {
    std::lock_guard lock(mutex_);
    for (const Order& order : orders_)
      for (const Goods& goods : order.goods)
        for (const Item& item : goods.items)
          if (request.path == "/files/" + item.itemID + "." + item.itemExt) {
            Response file = Response::text(200, item.content, "application/octet-stream");
            if (auto fault = fileFaults_.find(item.itemID); fault != fileFaults_.end()) {
              // The fault supplies the status and its other settings, while headers and body come
              // from the real file, so a test need not repeat the content.
              Response faulty = fault->second;
              faulty.headers = file.headers;
              faulty.body = file.body;
              return faulty;
            }
            return file;
          }
    return Response::text(404, "not found");
  }
  if (request.path != kServicePath) return Response::text(404, "not found");
  // A refusal at this level is HTTP 400 with an HTML page; errors of the service itself travel as
  // a ResCode in a 200 answer.
  const auto fault = [](const std::string& why) {
    return Response::text(400, "<html><body>" + why + "</body></html>", "text/html");
  };
  if (request.method != "POST") {
    formError("method " + request.method);
    return fault("method");
  }
  // Wrong headers are only noted and the call goes on, so a test can see both the form error and
  // the host's handling of the answer.
  if (request.header("Content-Type") != std::optional<std::string>("text/xml; charset=utf-8"))
    formError("Content-Type " + request.header("Content-Type").value_or("(none)"));
  const auto length = request.header("Content-Length");
  if (!length || *length != std::to_string(request.body.size()))
    formError("Content-Length " + length.value_or("(none)") + " for " + std::to_string(request.body.size()) + " bytes");

  pugi::xml_document document;
  if (!document.load_buffer(request.body.data(), request.body.size())) {
    formError("envelope not well-formed");
    return fault("xml");
  }
  pugi::xml_node envelope = document.document_element();
  pugi::xml_node body;
  for (pugi::xml_node child : envelope.children())
    if (localName(child.name()) == "Body") body = child;
  // The parser drops whitespace-only text by default, so an indented envelope still has the action
  // as the first child; bare text in the body fails the element check.
  pugi::xml_node call = body ? body.first_child() : pugi::xml_node();
  if (localName(envelope.name()) != "Envelope" || !call || call.type() != pugi::node_element) {
    formError("no SOAP body");
    return fault("body");
  }
  Call received;
  // The action name keeps any prefix, so a prefixed call is not found in the table and is refused
  // as unknown.
  received.action = call.name();
  if (std::string(call.attribute("xmlns").value()) != namespace_)
    formError("action namespace " + std::string(call.attribute("xmlns").value()));
  // The header must be the namespace directly followed by the action, without quotes: "urn:x/" and
  // GetDlInfo give "urn:x/GetDlInfo".
  if (request.header("SOAPAction") != std::optional<std::string>(namespace_ + received.action))
    formError("SOAPAction " + request.header("SOAPAction").value_or("(none)"));
  const auto expected = actionParameters().find(received.action);
  if (expected == actionParameters().end()) {
    formError("unknown action " + received.action);
    return fault("action");
  }
  // The list keeps order and repeats, which the map loses; in the map a repeated parameter's last
  // value wins.
  std::vector<std::string> names;
  for (pugi::xml_node parameter : call.children()) {
    names.push_back(parameter.name());
    received.parameters[parameter.name()] = parameter.text().get();
  }
  if (names != expected->second) formError("parameters of " + received.action);
  {
    // Logging comes before the gate, so a test can inspect a call while it is held. Waiting gives
    // up the mutex, letting other calls and releaseAction run. The script is looked up afterwards,
    // so an answer queued during the hold is still used. The block ends before answerCall, which
    // takes the same mutex.
    std::unique_lock lock(mutex_);
    calls_.push_back(received);
    if (!heldAction_.empty() && received.action == heldAction_) {
      ++held_;
      gateChanged_.notify_all();
      gateChanged_.wait(lock, [&] { return heldAction_.empty(); });
      --held_;
    }
    auto script = scripted_.find(received.action);
    if (script != scripted_.end() && !script->second.empty()) {
      Response response = std::move(script->second.front());
      script->second.pop_front();
      return response;
    }
  }
  return answerCall(received);
}

Response FakeEOrvaloStore::answerCall(const Call& call) {
  std::lock_guard lock(mutex_);
  const auto parameter = [&](const char* name) {
    auto it = call.parameters.find(name);
    return it == call.parameters.end() ? std::string() : it->second;
  };
  std::string inner;
  // Reads `inner` when called, so the fields must be added first; an error returned before that
  // carries the ResCode alone.
  const auto finish = [&](const std::string& code) {
    const std::string body = std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"") +
                             kSoapEnvelopeNs + "\">\n<s:Body>\n<" + call.action + "Response xmlns=\"" +
                             xmlText(namespace_) + "\">\n<" + call.action + "Result xmlns:a=\"" + xmlText(namespace_) +
                             "\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\">\n" + field("ResCode", code) +
                             inner + "</" + call.action + "Result>\n</" + call.action + "Response>\n</s:Body>\n</s:Envelope>\n";
    return Response::text(200, body, "text/xml; charset=utf-8");
  };
  if (call.action == "RegDevice") {
    // The key is compared after percent-decoding, so "a%2Bb" matches a device key of "a+b".
    if (fakehttp::percentDecode(parameter("AccessKey")) != deviceKey_ || parameter("DeviceName").empty() ||
        parameter("DeviceSerialNo").empty())
      return finish("ParameterError");
    tokens_.push_back(token_);
    inner = field("Token", token_);
    return finish("OK");
  }
  // Registration is answered above because it needs no token; the remaining actions pass this
  // check before any order is looked up.
  if (std::find(tokens_.begin(), tokens_.end(), parameter("Token")) == tokens_.end()) return finish("InvalidToken");
  if (call.action == "GetDeviceStatus") return finish("OK");
  if (call.action == "GetOrderList") {
    // " " asks for every order; an order ID for those after it.
    auto from = orders_.begin();
    // An ID that matches nothing leaves `from` at the start, which is how " " lists everything.
    // With orders A, B, C, asking with A gives B and C, and asking with C gives an empty list with
    // OK.
    if (auto it = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) { return o.orderID == parameter("OrderID"); });
        it != orders_.end())
      from = it + 1;
    inner += "<a:OrderList>\n";
    for (auto it = from; it != orders_.end(); ++it)
      inner += "<a:OrderInfo>\n" + field("OrderID", it->orderID) + field("PurchaseDate", it->purchaseDate) + "</a:OrderInfo>\n";
    inner += "</a:OrderList>\n";
    return finish("OK");
  }
  const auto order = std::find_if(orders_.begin(), orders_.end(), [&](const Order& o) { return o.orderID == parameter("OrderID"); });
  if (order == orders_.end()) return finish("DataNotFound");
  if (call.action == "GetGoodsList") {
    inner += "<a:GoodsList>\n";
    for (const Goods& goods : order->goods)
      inner += "<a:GoodsInfo>\n" + field("GoodsNo", goods.goodsNo) + field("GoodsType", goods.goodsType) + "</a:GoodsInfo>\n";
    inner += "</a:GoodsList>\n";
    return finish("OK");
  }
  if (call.action == "GetItemList") {
    const auto goods = std::find_if(order->goods.begin(), order->goods.end(),
                                    [&](const Goods& g) { return g.goodsNo == parameter("GoodsNo"); });
    if (goods == order->goods.end()) return finish("DataNotFound");
    inner += "<a:ItemList>\n";
    for (const Item& item : goods->items)
      inner += "<a:ItemInfo>\n" + field("ItemNo", item.itemNo) + field("ItemType", item.itemType) + "</a:ItemInfo>\n";
    inner += "</a:ItemList>\n";
    return finish("OK");
  }
  // These calls carry no GoodsNo, so the whole order is searched and the first item with the
  // number wins; numbers repeated across its goods would hide the later ones.
  for (const Goods& goods : order->goods) {
    for (const Item& item : goods.items) {
      if (item.itemNo != parameter("ItemNo")) continue;
      if (call.action == "GetItemInfo") {
        inner += field("ItemID", item.itemID) + field("AlbumTitle", goods.albumTitle) + field("TrackTitle", item.trackTitle) +
                 field("AlbumArtist", goods.albumArtist) + field("ItemExt", item.itemExt) +
                 field("FileTypeName", item.fileTypeName) + field("CoverArtUrl", baseUrl() + "/cover/" + goods.goodsNo + ".jpg") +
                 field("DownloadUrl", fileUrl(item));
      } else {
        // Only GetDlInfo gets here, since handle refused unknown actions and the others have
        // returned.
        inner += field("DownloadUrl", fileUrl(item));
      }
      return finish("OK");
    }
  }
  return finish("DataNotFound");
}
