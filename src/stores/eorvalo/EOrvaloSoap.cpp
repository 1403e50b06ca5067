/*
 * Builds SOAP request bodies with pugixml and turns the XML of an answer back into an
 * EOrvaloAnswer. On the way out, envelope pairs the caller's values by position with
 * parameterNames, under an element named by actionName; soapAction joins the same name to the
 * namespace, so header and body agree. On the way back, readAnswer parses the body and sends an
 * AnswerWalker through the tree, which picks elements by the action that was asked. Nothing is
 * kept between calls, so the caller must pass readAnswer the action it sent.
 */
#include "stores/eorvalo/EOrvaloSoap.h"

#include <sstream>

#include <pugixml.hpp>

namespace EOrvaloSoap {
namespace {

// The size test must come first: for a text shorter than the end, the subtraction would wrap
// around.
bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// substr cuts its count to the text's length, so a shorter text simply compares unequal.
bool beginsWith(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// The element's own text (its text and CDATA children); whether it has child elements too.
std::string directText(const pugi::xml_node& node, bool* hasElements) {
  std::string text;
  *hasElements = false;
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
    else if (child.type() == pugi::node_element) *hasElements = true;
  }
  return text;
}

// Walks the tree depth first and copies matching texts into answer_, a reference that must outlive
// the walk. for_each returns true throughout, because false would end the traversal early.
class AnswerWalker : public pugi::xml_tree_walker {
 public:
  AnswerWalker(EOrvaloAction action, EOrvaloAnswer& answer) : action_(action), answer_(answer) {}

  bool for_each(pugi::xml_node& node) override {
    if (node.type() != pugi::node_element) return true;
    std::string_view name = node.name();
    // Only the local name is compared: "ns1:OrderID" becomes "OrderID", and a name without a colon
    // stays whole.
    if (const auto colon = name.rfind(':'); colon != std::string_view::npos) name.remove_prefix(colon + 1);
    bool hasElements = false;
    const std::string text = directText(node, &hasElements);
    // Read for every action, with an early return so that it is not also tried as one of the
    // action's fields. An empty ResCode sets the flag but leaves resCode open to a later one that
    // has text.
    if (endsWith(name, "ResCode")) {
      answer_.hasResCode = true;
      if (answer_.resCode.empty()) answer_.resCode = text;
      return true;
    }
    switch (action_) {
      case EOrvaloAction::RegDevice:
        if (endsWith(name, "Token")) answer_.token += text;
        break;
      case EOrvaloAction::GetOrderList:
        // Matching the beginning lets numbered names through: OrderID2 with the text 77 adds 77 to
        // orderIDs and (OrderID2, 77) to entries.
        if (beginsWith(name, "OrderID")) repeated(answer_.orderIDs, name, text, hasElements);
        else if (beginsWith(name, "PurchaseDate")) repeated(answer_.purchaseDates, name, text, hasElements);
        break;
      case EOrvaloAction::GetGoodsList:
        if (beginsWith(name, "GoodsNo")) repeated(answer_.goodsNos, name, text, hasElements);
        else if (endsWith(name, "GoodsType")) repeated(answer_.goodsTypes, name, text, hasElements);
        break;
      case EOrvaloAction::GetItemList:
        if (beginsWith(name, "ItemNo")) repeated(answer_.itemNos, name, text, hasElements);
        else if (endsWith(name, "ItemType")) repeated(answer_.itemTypes, name, text, hasElements);
        break;
      case EOrvaloAction::GetItemInfo:
        if (endsWith(name, "ItemID")) answer_.itemID += text;
        else if (endsWith(name, "AlbumTitle")) answer_.albumTitle += text;
        else if (endsWith(name, "TrackTitle")) answer_.trackTitle += text;
        else if (endsWith(name, "AlbumArtist")) answer_.albumArtist += text;
        else if (endsWith(name, "ItemExt")) answer_.itemExt += text;
        else if (endsWith(name, "FileTypeName")) answer_.fileTypeName += text;
        else if (endsWith(name, "CoverArtUrl")) answer_.coverArtUrl += text;
        else if (endsWith(name, "DownloadUrl")) answer_.downloadUrl += text;
        break;
      case EOrvaloAction::GetDlInfo:
        if (endsWith(name, "DownloadUrl")) answer_.downloadUrl += text;
        break;
      // Nothing but ResCode, taken above, is read for this action.
      case EOrvaloAction::GetDeviceStatus:
        break;
    }
    return true;
  }

 private:
  // A wrapper of the list (child elements, no value of its own) and an empty element add nothing.
  void repeated(std::vector<std::string>& list, std::string_view name, const std::string& text, bool hasElements) {
    if (hasElements || text.empty()) return;
    list.push_back(text);
    answer_.entries.emplace_back(std::string(name), text);
  }

  EOrvaloAction action_;
  EOrvaloAnswer& answer_;
};

}  // namespace

const char* actionName(EOrvaloAction action) {
  switch (action) {
    case EOrvaloAction::RegDevice: return "RegDevice";
    case EOrvaloAction::GetDeviceStatus: return "GetDeviceStatus";
    case EOrvaloAction::GetOrderList: return "GetOrderList";
    case EOrvaloAction::GetGoodsList: return "GetGoodsList";
    case EOrvaloAction::GetItemList: return "GetItemList";
    case EOrvaloAction::GetItemInfo: return "GetItemInfo";
    case EOrvaloAction::GetDlInfo: return "GetDlInfo";
  }
  return "";
}

std::vector<std::string> parameterNames(EOrvaloAction action) {
  switch (action) {
    case EOrvaloAction::RegDevice: return {"AccessKey", "DeviceName", "DeviceSerialNo"};
    case EOrvaloAction::GetDeviceStatus: return {"Token"};
    case EOrvaloAction::GetOrderList:
    case EOrvaloAction::GetGoodsList: return {"Token", "OrderID"};
    case EOrvaloAction::GetItemList: return {"Token", "OrderID", "GoodsNo"};
    case EOrvaloAction::GetItemInfo:
    case EOrvaloAction::GetDlInfo: return {"Token", "OrderID", "ItemNo"};
  }
  return {};
}

std::string envelope(EOrvaloAction action, const std::string& serviceNamespace, const std::vector<std::string>& values) {
  pugi::xml_document document;
  pugi::xml_node root = document.append_child("soap:Envelope");
  root.append_attribute("xmlns:soap") = kEnvelopeNamespace;
  root.append_attribute("xmlns:xsi") = kSchemaInstanceNamespace;
  root.append_attribute("xmlns:xsd") = kSchemaNamespace;
  pugi::xml_node call = root.append_child("soap:Body").append_child(actionName(action));
  call.append_attribute("xmlns") = serviceNamespace.c_str();
  const std::vector<std::string> names = parameterNames(action);
  // The action decides how many parameters are written: missing values go out as empty elements
  // and surplus ones are dropped. GetItemList with the values "t" and "5" sends Token t, OrderID 5
  // and an empty GoodsNo.
  for (size_t i = 0; i < names.size(); ++i) {
    pugi::xml_node parameter = call.append_child(names[i].c_str());
    // An element that is written empty stays <X></X>, the way the service's own clients send it.
    parameter.append_child(pugi::node_pcdata).set_value(i < values.size() ? values[i].c_str() : "");
  }
  std::ostringstream out;
  // The declaration is written by hand and pugixml's own is switched off below, so exactly one
  // opens the body.
  out << kDeclaration;
  document.save(out, "", pugi::format_raw | pugi::format_no_declaration | pugi::format_no_empty_element_tags,
                pugi::encoding_utf8);
  return out.str();
}

std::string soapAction(EOrvaloAction action, const std::string& serviceNamespace) {
  return serviceNamespace + actionName(action);
}

std::optional<EOrvaloAnswer> readAnswer(EOrvaloAction action, std::string_view body) {
  pugi::xml_document document;
  // The buffer is copied by load_buffer, so body stays unchanged and needs no terminating null.
  // parse_default drops text made only of white space, so an indented wrapper element has no text
  // of its own.
  if (!document.load_buffer(body.data(), body.size(), pugi::parse_default, pugi::encoding_auto)) return std::nullopt;
  if (!document.document_element()) return std::nullopt;
  EOrvaloAnswer answer;
  AnswerWalker walker(action, answer);
  // Well-formed XML without any wanted element still gives an answer, with empty fields;
  // hasResCode tells whether a ResCode was there at all.
  document.traverse(walker);
  return answer;
}

}  // namespace EOrvaloSoap
