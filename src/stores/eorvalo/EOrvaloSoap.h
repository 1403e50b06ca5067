// The request and answer forms of the e-orvalo downloader web service, a SOAP 1.1 service
// (SOAP 1.1, W3C note of 2000-05-08). A request is one envelope on one line: the XML
// declaration, soap:Envelope declaring the soap, xsi and xsd prefixes, soap:Body, and one element
// named after the action, in the service namespace, holding the action's parameters in order.
// Every value is escaped as XML text, so "&", "<" and non-ASCII text travel as they are.
//
// An answer is read for the elements its action lists, whatever namespace prefix the service
// gives them: ResCode, Token and the item fields by the end of their local name, OrderID,
// PurchaseDate, GoodsNo and ItemNo by its beginning (ItemID and ItemExt only in GetItemInfo
// answers). A body that is not well-formed XML is no answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class EOrvaloAction { RegDevice, GetDeviceStatus, GetOrderList, GetGoodsList, GetItemList, GetItemInfo, GetDlInfo };

// What an answer held of its action's elements. Texts of single elements are joined when the
// service repeats them; repeated elements keep their order.
struct EOrvaloAnswer {
  // The first ResCode's text; empty when the answer has none.
  std::string resCode;
  bool hasResCode = false;
  std::string token;
  std::vector<std::string> orderIDs, purchaseDates;
  std::vector<std::string> goodsNos, goodsTypes;
  std::vector<std::string> itemNos, itemTypes;
  // Every repeated element read, in document order, as (element name without prefix, text).
  std::vector<std::pair<std::string, std::string>> entries;
  std::string itemID, albumTitle, trackTitle, albumArtist, itemExt, fileTypeName, coverArtUrl, downloadUrl;

  bool isOK() const { return resCode == "OK"; }
};

namespace EOrvaloSoap {

using Parameters = std::vector<std::pair<std::string, std::string>>;

inline constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";
inline constexpr const char* kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kSchemaInstanceNamespace = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kSchemaNamespace = "http://www.w3.org/2001/XMLSchema";

const char* actionName(EOrvaloAction action);
// The parameter names of an action, in the order the service expects them.
std::vector<std::string> parameterNames(EOrvaloAction action);
// The request body for the action with the given parameter values (in parameterNames order).
std::string envelope(EOrvaloAction action, const std::string& serviceNamespace, const std::vector<std::string>& values);
// The SOAPAction header: the namespace followed directly by the action's name.
std::string soapAction(EOrvaloAction action, const std::string& serviceNamespace);
// None when the body is not XML.
std::optional<EOrvaloAnswer> readAnswer(EOrvaloAction action, std::string_view body);

}  // namespace EOrvaloSoap
