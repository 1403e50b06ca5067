/*
 * Checks the parts of the client that need no network: the envelopes it builds, the answers it
 * reads, the message chosen for a result code, and the device name and serial number. Envelopes
 * are compared as whole strings, so a changed blank or attribute order fails. Answers are wrapped
 * in a small envelope and read back for a given action, because the action decides which elements
 * count. The expected values show the escaping in both directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/eorvalo/EOrvaloSoap.h"
#include "platform/LocalizedString.h"

namespace {

const std::string kNs = "http://dl.store.example/ws/4.0/";
// Written out in full instead of being taken from the code under test, so a change to the fixed
// part of the envelope cannot go unnoticed.
const std::string kHead =
    "<?xml version=\"1.0\" encoding=\"utf-8\" ?><soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>";
const std::string kTail = "</soap:Body></soap:Envelope>";

TEST(EOrvaloSoap, GoldenEnvelopesOfEveryAction) {
  struct Case {
    EOrvaloAction action;
    // The values are matched to the action's elements by position. The token comes first in each
    // action except registration, which sends the key, the device name and the serial number.
    std::vector<std::string> values;
    std::string call;  // what stands between soap:Body's tags
  };
  // Holds the characters that would break an element's text. They must arrive as entities, while é
  // stays plain UTF-8. The access key in the first case is already percent-encoded and has nothing
  // left to escape, so it passes through unchanged.
  const std::string token = "t&k<n>é";
  const std::string tokenXml = "<Token>t&amp;k&lt;n&gt;é</Token>";
  const Case cases[] = {
      {EOrvaloAction::RegDevice, {"a%2Bb%2F%3D%20%C3%A9", "Linux & <Co> ü", "0F1E2D3C-4B5A-4978-8A9B-ACBDCEDFE0F1"},
       "<RegDevice xmlns=\"" + kNs + "\"><AccessKey>a%2Bb%2F%3D%20%C3%A9</AccessKey><DeviceName>Linux &amp; &lt;Co&gt; ü"
       "</DeviceName><DeviceSerialNo>0F1E2D3C-4B5A-4978-8A9B-ACBDCEDFE0F1</DeviceSerialNo></RegDevice>"},
      {EOrvaloAction::GetDeviceStatus, {token}, "<GetDeviceStatus xmlns=\"" + kNs + "\">" + tokenXml + "</GetDeviceStatus>"},
      // A first listing asks with a single space; it stays one.
      {EOrvaloAction::GetOrderList, {token, " "},
       "<GetOrderList xmlns=\"" + kNs + "\">" + tokenXml + "<OrderID> </OrderID></GetOrderList>"},
      {EOrvaloAction::GetGoodsList, {token, "O-1&2"},
       "<GetGoodsList xmlns=\"" + kNs + "\">" + tokenXml + "<OrderID>O-1&amp;2</OrderID></GetGoodsList>"},
      {EOrvaloAction::GetItemList, {token, "O1", "G<7>"},
       "<GetItemList xmlns=\"" + kNs + "\">" + tokenXml + "<OrderID>O1</OrderID><GoodsNo>G&lt;7&gt;</GoodsNo></GetItemList>"},
      {EOrvaloAction::GetItemInfo, {token, "O1", "I9"},
       "<GetItemInfo xmlns=\"" + kNs + "\">" + tokenXml + "<OrderID>O1</OrderID><ItemNo>I9</ItemNo></GetItemInfo>"},
      // An empty value is still sent as an element of its own.
      {EOrvaloAction::GetDlInfo, {token, "O1", ""},
       "<GetDlInfo xmlns=\"" + kNs + "\">" + tokenXml + "<OrderID>O1</OrderID><ItemNo></ItemNo></GetDlInfo>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(EOrvaloSoap::actionName(c.action));
    EXPECT_EQ(EOrvaloSoap::envelope(c.action, kNs, c.values), kHead + c.call + kTail);
    // The header value is the namespace and the action's name with nothing between them, which is
    // why the namespace ends in a slash.
    EXPECT_EQ(EOrvaloSoap::soapAction(c.action, kNs), kNs + EOrvaloSoap::actionName(c.action));
  }
  // The namespace is a setting: whatever it holds, the attribute stays well-formed.
  EXPECT_NE(EOrvaloSoap::envelope(EOrvaloAction::GetDeviceStatus, "http://x/\"&<", {"t"}).find("xmlns=\"http://x/&quot;&amp;&lt;\""),
            std::string::npos);
}

// Binds the prefix a and the default namespace to the same name, so elements with and without the
// prefix mean the same. The line breaks around the inner text add whitespace that the reader must
// not take for content.
std::string answerOf(const std::string& inner) {
  return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
         "<s:Body><R xmlns=\"urn:x\" xmlns:a=\"urn:x\">\n" + inner + "\n</R></s:Body></s:Envelope>";
}

TEST(EOrvaloSoap, AnswersAreReadWhateverThePrefix) {
  struct Case {
    const char* name;
    EOrvaloAction action;
    std::string inner;
    std::string resCode;
    // Tells a missing code from one that was read, since resCode is an empty string when there was
    // none.
    bool hasResCode;
  };
  // Elements are matched by their whole name without the prefix. DevResCode is accepted as a code
  // too, even in another namespace, but ResCodeX is not, so a match on the beginning of the name
  // would be wrong. An empty element is passed over, and after the first code with text later ones
  // are ignored.
  const Case cases[] = {
      {"prefixed", EOrvaloAction::GetDeviceStatus, "<a:ResCode>OK</a:ResCode>", "OK", true},
      {"unprefixed", EOrvaloAction::GetDeviceStatus, "<ResCode>InvalidToken</ResCode>", "InvalidToken", true},
      {"other prefix", EOrvaloAction::GetDeviceStatus, "<b:DevResCode xmlns:b=\"urn:y\">Maintenance</b:DevResCode>", "Maintenance", true},
      {"longer name is another element", EOrvaloAction::GetDeviceStatus, "<a:ResCodeX>OK</a:ResCodeX>", "", false},
      {"missing", EOrvaloAction::GetDeviceStatus, "<a:Other>OK</a:Other>", "", false},
      {"text split by CDATA", EOrvaloAction::GetDeviceStatus, "<a:ResCode>O<![CDATA[K]]></a:ResCode>", "OK", true},
      {"first non-empty wins", EOrvaloAction::GetDeviceStatus, "<a:ResCode/><a:ResCode>OK</a:ResCode><a:ResCode>DataError</a:ResCode>", "OK", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto answer = EOrvaloSoap::readAnswer(c.action, answerOf(c.inner));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->resCode, c.resCode);
    EXPECT_EQ(answer->hasResCode, c.hasResCode);
    // Only the exact text "OK" is success; a missing code is not.
    EXPECT_EQ(answer->isOK(), c.resCode == "OK");
  }
  // The body tag is never closed, so this is not XML and there is no answer at all. That differs
  // from an answer without a code, and the caller tells the user something else.
  EXPECT_FALSE(EOrvaloSoap::readAnswer(EOrvaloAction::GetDeviceStatus, "<html><body>Bad gateway</html>"));
  EXPECT_FALSE(EOrvaloSoap::readAnswer(EOrvaloAction::GetDeviceStatus, ""));
}

TEST(EOrvaloSoap, ListsAndDetailsOfEachAction) {
  // The second order gives its date as PurchaseDateUtc, and it must land in the same list as
  // PurchaseDate. The lists are paired by index: the ID at 1 belongs to the date at 1.
  const auto orders = EOrvaloSoap::readAnswer(EOrvaloAction::GetOrderList, answerOf(
      "<a:ResCode>OK</a:ResCode><a:OrderIDList><a:Order><a:OrderID>10&amp;1</a:OrderID><a:PurchaseDate>2024-01-02T03:04:05"
      "</a:PurchaseDate></a:Order><a:Order><a:OrderID>11</a:OrderID><a:PurchaseDateUtc>2024-02-02T00:00:00</a:PurchaseDateUtc>"
      "</a:Order></a:OrderIDList><a:GoodsNo>ignored here</a:GoodsNo>"));
  ASSERT_TRUE(orders);
  EXPECT_EQ(orders->orderIDs, (std::vector<std::string>{"10&1", "11"}));
  EXPECT_EQ(orders->purchaseDates, (std::vector<std::string>{"2024-01-02T03:04:05", "2024-02-02T00:00:00"}));
  EXPECT_TRUE(orders->goodsNos.empty());
  // Two orders with an ID and a date each make 4 entries. Neither the result code nor the goods
  // number is among them, so index 1 is the first order's date.
  ASSERT_EQ(orders->entries.size(), 4u);
  EXPECT_EQ(orders->entries[1], (std::pair<std::string, std::string>{"PurchaseDate", "2024-01-02T03:04:05"}));

  const auto goods = EOrvaloSoap::readAnswer(EOrvaloAction::GetGoodsList, answerOf(
      "<a:ResCode>OK</a:ResCode><a:GoodsNo>G1</a:GoodsNo><a:GoodsType>Album</a:GoodsType>"
      "<a:GoodsNo>G2</a:GoodsNo><a:GoodsType>Track</a:GoodsType>"));
  ASSERT_TRUE(goods);
  EXPECT_EQ(goods->goodsNos, (std::vector<std::string>{"G1", "G2"}));
  EXPECT_EQ(goods->goodsTypes, (std::vector<std::string>{"Album", "Track"}));

  const auto items = EOrvaloSoap::readAnswer(EOrvaloAction::GetItemList, answerOf(
      "<a:ResCode>OK</a:ResCode><a:ItemNo>1</a:ItemNo><a:ItemType>Primary</a:ItemType>"
      "<a:ItemNo>2</a:ItemNo><a:ItemType>Secondary</a:ItemType><a:ItemID>not read</a:ItemID>"));
  ASSERT_TRUE(items);
  EXPECT_EQ(items->itemNos, (std::vector<std::string>{"1", "2"}));
  EXPECT_EQ(items->itemTypes, (std::vector<std::string>{"Primary", "Secondary"}));
  // The list answer does not use ItemID even when the store sends one.
  EXPECT_EQ(items->itemID, "");

  // The same text is read for two actions below, so any difference in the result comes from the
  // action and not from the data.
  const std::string details =
      "<a:ResCode>OK</a:ResCode><a:ItemID>A1</a:ItemID><a:AlbumTitle>Sky &amp; Sea</a:AlbumTitle>"
      "<a:TrackTitle>夜</a:TrackTitle><a:AlbumArtist>Ar</a:AlbumArtist><a:ItemExt>flac</a:ItemExt>"
      "<a:FileTypeName>FLAC 96kHz/24bit</a:FileTypeName><a:CoverArtUrl>https://c/1.jpg</a:CoverArtUrl>"
      "<a:DownloadUrl>https://d/1?a=1&amp;b=2</a:DownloadUrl>";
  const auto info = EOrvaloSoap::readAnswer(EOrvaloAction::GetItemInfo, answerOf(details));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->itemID, "A1");
  EXPECT_EQ(info->albumTitle, "Sky & Sea");
  EXPECT_EQ(info->trackTitle, "夜");
  EXPECT_EQ(info->albumArtist, "Ar");
  EXPECT_EQ(info->itemExt, "flac");
  EXPECT_EQ(info->fileTypeName, "FLAC 96kHz/24bit");
  EXPECT_EQ(info->coverArtUrl, "https://c/1.jpg");
  EXPECT_EQ(info->downloadUrl, "https://d/1?a=1&b=2");
  // ItemID and ItemExt count only in the details answer; the address in both.
  const auto address = EOrvaloSoap::readAnswer(EOrvaloAction::GetDlInfo, answerOf(details));
  ASSERT_TRUE(address);
  EXPECT_EQ(address->itemID, "");
  EXPECT_EQ(address->itemExt, "");
  EXPECT_EQ(address->downloadUrl, "https://d/1?a=1&b=2");
  // Several token elements are joined in order, "ab&" and "cd" to "ab&cd". This is unlike the
  // result code, where the first one with text wins.
  const auto registration = EOrvaloSoap::readAnswer(EOrvaloAction::RegDevice, answerOf(
      "<a:ResCode>OK</a:ResCode><a:Token>ab&amp;</a:Token><a:Token>cd</a:Token>"));
  ASSERT_TRUE(registration);
  EXPECT_EQ(registration->token, "ab&cd");
}

TEST(EOrvaloMessages, ResultCodesMapToTheirMessages) {
  struct Case {
    std::optional<std::string> code;
    const char* key;
  };
  // Codes without a message of their own share the text for a failed listing, as do an empty and a
  // missing code. The last case shows that the comparison is case-sensitive: "maintenance" is not
  // "Maintenance".
  const Case cases[] = {
      {std::nullopt, "IDS_LBL_DIALOG_NO_GET_LIST"},
      {std::string(), "IDS_LBL_DIALOG_NO_GET_LIST"},
      {"CannotDownload", "IDS_LBL_DOWNLOAD_UPPER_LIMIT"},
      {"RegDeviceError", "IDS_LBL_FAILURE_DEVICE_ENTRY"},
      {"InvalidToken", "IDS_LBL_FAILURE_DEVICE_ENTRY"},
      {"ParameterError", "IDS_LBL_INVALID_DEVICE_KEY"},
      {"Maintenance", "IDS_LBL_EORVALO_MAINTENANCE"},
      {"StopDownload", "IDS_LBL_DIALOG_NO_GET_LIST"},
      {"CannnotCreateDownloadUrl", "IDS_LBL_DIALOG_NO_GET_LIST"},
      {"DataError", "IDS_LBL_DIALOG_NO_GET_LIST"},
      {"DataNotFound", "IDS_LBL_DIALOG_NO_GET_LIST"},
      {"AcccesDenied", "IDS_LBL_DIALOG_NO_GET_LIST"},
      {"maintenance", "IDS_LBL_DIALOG_NO_GET_LIST"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code.value_or("nil"));
    const std::string message = EOrvaloManager::errorMessageFromCode(c.code);
    EXPECT_EQ(message, platform::localizedString(c.key));
    // If a key had no text and the lookup returned the key itself, the comparison above would
    // still pass. This one would catch it.
    EXPECT_NE(message, c.key) << "no text for the key";
  }
}

TEST(EOrvaloDevice, ModelNamesAndSerialNumbers) {
  // The comma and the number after it are part of the lookup, so the whole code has to match a
  // listed model.
  EXPECT_EQ(EOrvaloManager::covertPlatformCode("iPhone9,3"), "iPhone 7");
  EXPECT_EQ(EOrvaloManager::covertPlatformCode("iPad6,8"), "iPad Pro");
  EXPECT_EQ(EOrvaloManager::covertPlatformCode("iPhone3,1"), "iPhone 4");
  // A prefix of a listed model is not that model; a desktop sends the system's name.
  EXPECT_EQ(EOrvaloManager::covertPlatformCode("iPhone3"), "Linux");
  EXPECT_EQ(EOrvaloManager::covertPlatformCode(EOrvaloManager::getPlatform()), "Linux");
  const std::string a = EOrvaloManager::newDeviceSerialNo(), b = EOrvaloManager::newDeviceSerialNo();
  EXPECT_NE(a, b);
  // The form is a version 4 UUID in capitals: 32 hexadecimal digits and 4 hyphens make 36
  // characters. The digit at 14 is the version, and the one at 19 holds the variant, which allows
  // only 8, 9, A or B. In "0F1E2D3C-4B5A-4978-8A9B-ACBDCEDFE0F1" these are the 4 of "4978" and the
  // 8 of "8A9B".
  ASSERT_EQ(a.size(), 36u);
  EXPECT_EQ(a[14], '4');
  EXPECT_NE(std::string("89AB").find(a[19]), std::string::npos);
  for (size_t i : {8u, 13u, 18u, 23u}) EXPECT_EQ(a[i], '-');
}

}  // namespace
