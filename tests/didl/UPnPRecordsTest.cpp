// The renderer's answer records (transport state and status tables, position), browse pages,
// service descriptions and the choice of a device icon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "didl/OVUtilityUPnP.h"
#include "didl/UPnPBrowseResult.h"
#include "didl/UPnPIcon.h"
#include "didl/UPnPPositionInfo.h"
#include "didl/UPnPServiceInfo.h"
#include "didl/UPnPTransportInfo.h"
#include "didl/XmlParser.h"

namespace {

// Builds UPnP records directly from argument maps, parsed XML or literal lists and compares what
// their accessors give back. The cases are mostly rows of a table: a row holds the input and the
// expected answer, and its text is streamed into the failure message so that a broken row can be
// found. A null pointer or an empty optional in a row means that something is absent, which is
// kept apart from an empty value. Where XML is the source, the parse is asserted first, because
// the objects are then built from the children of the parsed root.
TEST(UPnPTransportInfo, StateAndStatusTables) {
  const struct {
    const char* state;  // nullptr: argument absent
    UPnPTransportState expected;
  } states[] = {
      {"STOPPED", UPnPTransportState::Stopped},
      {"PLAYING", UPnPTransportState::Playing},
      {"TRANSITIONING", UPnPTransportState::Transitioning},
      {"PAUSED_PLAYBACK", UPnPTransportState::PausedPlayback},
      {"PAUSED_RECORDING", UPnPTransportState::PausedRecording},
      {"RECORDING", UPnPTransportState::Recording},
      {"NO_MEDIA_PRESENT", UPnPTransportState::NoMediaPresent},
      {"playing", UPnPTransportState::Unknown},
      {"PLAYING ", UPnPTransportState::Unknown},
      {"", UPnPTransportState::Unknown},
      {nullptr, UPnPTransportState::Unknown},
  };
  for (const auto& c : states) {
    // The speed is present in all the rows, so the row without a state still passes a map that is
    // not empty, and the state must be looked up by its own key.
    UPnPActionArguments arguments{{"CurrentSpeed", "1"}};
    // The null row leaves the key out instead of storing an empty text, so both the missing and
    // the empty argument are tried; for the state both give Unknown.
    if (c.state) arguments.emplace("CurrentTransportState", c.state);
    // The record receives a pointer to the map, and the map outlives the record here, so the check
    // holds whether or not the record keeps that pointer.
    EXPECT_EQ(UPnPTransportInfo(&arguments).currentTransportState(), c.expected)
        << (c.state ? c.state : "(absent)");
  }
  // Unlike the state, the status tells a missing argument from an unrecognised one: no key gives
  // Absent, while an empty text, "ok" in lower case or a vendor's word gives Other.
  const struct {
    const char* status;
    UPnPTransportStatus expected;
  } statuses[] = {
      {"OK", UPnPTransportStatus::Ok},
      {"ERROR_OCCURRED", UPnPTransportStatus::ErrorOccurred},
      {"ok", UPnPTransportStatus::Other},
      {"VENDOR_SPECIFIC", UPnPTransportStatus::Other},
      {"", UPnPTransportStatus::Other},
      {nullptr, UPnPTransportStatus::Absent},
  };
  for (const auto& c : statuses) {
    UPnPActionArguments arguments;
    if (c.status) arguments.emplace("CurrentTransportStatus", c.status);
    EXPECT_EQ(UPnPTransportInfo(&arguments).currentTransportStatus(), c.expected)
        << (c.status ? c.status : "(absent)");
  }

  // With all three arguments in one map, each accessor has to pick its own.
  const UPnPActionArguments arguments{{"CurrentTransportState", "PAUSED_PLAYBACK"},
                                      {"CurrentTransportStatus", "OK"},
                                      {"CurrentSpeed", "1"}};
  const UPnPTransportInfo info(&arguments);
  EXPECT_EQ(info.currentSpeed(), "1");
  EXPECT_EQ(info.currentTransportState(), UPnPTransportState::PausedPlayback);
  EXPECT_EQ(info.currentTransportStatus(), UPnPTransportStatus::Ok);

  // A null map reads like an empty one: empty speed, Unknown state and Absent status.
  const UPnPTransportInfo none(nullptr);
  EXPECT_EQ(none.currentSpeed(), "");
  EXPECT_EQ(none.currentTransportState(), UPnPTransportState::Unknown);
  EXPECT_EQ(none.currentTransportStatus(), UPnPTransportStatus::Absent);
}

TEST(UPnPPositionInfo, ReadsRelTimeAndTrackURI) {
  // Track and AbsTime are neighbours that must not be taken for TrackURI and RelTime. The URI has
  // to come back with its %20 and %26 still escaped.
  const UPnPActionArguments arguments{{"Track", "1"},
                                      {"RelTime", "0:01:02"},
                                      {"TrackURI", "http://10.0.0.5:8080/r/ab/Tom%20%26.flac"},
                                      {"AbsTime", "NOT_IMPLEMENTED"}};
  const UPnPPositionInfo info(&arguments);
  EXPECT_EQ(info.relTime(), "0:01:02");
  EXPECT_EQ(info.trackURI(), "http://10.0.0.5:8080/r/ab/Tom%20%26.flac");
  const UPnPPositionInfo none(nullptr);
  EXPECT_EQ(none.relTime(), "");
  EXPECT_EQ(none.trackURI(), "");
}

TEST(UPnPBrowseResult, HoldsThePageAndItsObjects) {
  const std::optional<XmlElement> didl = XmlParser::parserWithData(
      "<DIDL-Lite><item id=\"a\"/><item id=\"b\"/></DIDL-Lite>");
  ASSERT_TRUE(didl.has_value());
  std::vector<UPnPObject> objects;
  // Children are taken in document order, which is why index 1 is expected to be "b" below.
  for (const XmlElement& child : didl->children) objects.emplace_back(child);

  // A last page: it starts at 50 and returns 2 of 52 matches, though 50 were asked for.
  const auto page = UPnPBrowseResult::browseResultWithStartingIndex(50, 50, 2, 52, objects);
  EXPECT_EQ(page->startingIndex(), 50u);
  EXPECT_EQ(page->requestedCount(), 50u);
  EXPECT_EQ(page->numberReturned(), 2u);
  EXPECT_EQ(page->totalMatches(), 52u);
  ASSERT_TRUE(page->result().has_value());
  // The size is asserted, not just expected, because the next line indexes element 1.
  ASSERT_EQ(page->result()->size(), 2u);
  EXPECT_EQ((*page->result())[1].ID(), "b");

  // The largest 32-bit total must pass through the setter unchanged, and a result can be taken
  // away again, leaving no list instead of an empty one.
  page->setTotalMatches(UINT32_MAX);
  page->setResult(std::nullopt);
  EXPECT_EQ(page->totalMatches(), UINT32_MAX);
  EXPECT_FALSE(page->result().has_value());
}

// Paging stops only when a page is empty or every match has come: a server that does not know
// its total (TotalMatches 0) is paged until it runs dry.
TEST(UPnPBrowseResult, PagingGoesOnUntilEveryMatchOrAnEmptyPage) {
  const std::optional<XmlElement> didl = XmlParser::parserWithData(
      "<DIDL-Lite><item id=\"a\"/><item id=\"b\"/></DIDL-Lite>");
  ASSERT_TRUE(didl.has_value());
  std::vector<UPnPObject> two;
  for (const XmlElement& child : didl->children) two.emplace_back(child);
  // The next index is the start plus the objects received. From 0 with 5 matches, 0 + 2 = 2 is
  // still short of 5, so paging goes on at 2; from 3, 3 + 2 = 5 reaches the total and paging ends.
  // From UINT32_MAX - 1, adding 2 would wrap round to 0 and start the listing again, so that row
  // expects no next index.
  struct Case {
    const char* what;
    uint32_t start;
    uint32_t totalMatches;
    // No value means that the result could not be read; an empty vector is a page that was read
    // and held nothing. Both end the paging.
    std::optional<std::vector<UPnPObject>> objects;
    std::optional<uint32_t> next;
  } const cases[] = {
      {"total unknown", 0, 0, two, 2},
      {"total unknown, empty page", 10, 0, std::vector<UPnPObject>{}, std::nullopt},
      {"more to come", 0, 5, two, 2},
      {"the last matches", 3, 5, two, std::nullopt},
      {"no readable result", 0, 5, std::nullopt, std::nullopt},
      {"past the largest index", UINT32_MAX - 1, 0, two, std::nullopt},
  };
  for (const Case& c : cases) {
    // The returned count is 2 in every row, even where the page is empty or unreadable, so those
    // rows pass only if the objects themselves are looked at.
    UPnPBrowseResult page(c.start, 2, 2, c.totalMatches, c.objects);
    EXPECT_EQ(page.nextStartingIndex(c.start), c.next) << c.what;
  }
}

TEST(UPnPServiceInfo, LooksUpActionsAndAllowedValuesByExactName) {
  // Repeated names are deliberate: the second seek mode variable has no allowed values, so a
  // lookup that took it would fail the REL_TIME check.
  UPnPServiceInfo service(
      "urn:schemas-upnp-org:service:AVTransport:1",
      {UPnPActionInfo("Play"), UPnPActionInfo("Seek"), UPnPActionInfo("Seek")},
      {UPnPStateVariableInfo("A_ARG_TYPE_SeekMode", {"TRACK_NR", "REL_TIME"}),
       UPnPStateVariableInfo("A_ARG_TYPE_SeekMode", {}),
       UPnPStateVariableInfo("TransportState", {})});
  EXPECT_EQ(service.serviceType(), "urn:schemas-upnp-org:service:AVTransport:1");
  ASSERT_NE(service.actionInfoOfName("Seek"), nullptr);
  // Comparing addresses shows that the lookup returns a pointer into the service's own list, at
  // the first of the two Seek entries, and that the list accessor does not hand out a copy.
  EXPECT_EQ(service.actionInfoOfName("Seek"), &service.actionInfos()[1]);
  EXPECT_EQ(service.actionInfoOfName("seek"), nullptr);
  EXPECT_EQ(service.actionInfoOfName("Pause"), nullptr);

  // This points into the service's list, so it is not used after setServiceType below, which
  // replaces that list.
  const UPnPStateVariableInfo* seekMode = service.stateVariableInfoOfName("A_ARG_TYPE_SeekMode");
  ASSERT_NE(seekMode, nullptr);
  EXPECT_EQ(seekMode, &service.stateVariableInfos()[0]);  // the first of the name
  EXPECT_TRUE(seekMode->isAllowedValue("REL_TIME"));
  EXPECT_FALSE(seekMode->isAllowedValue("rel_time"));
  EXPECT_FALSE(seekMode->isAllowedValue("ABS_TIME"));
  // A variable without allowed values does not accept the empty text either.
  EXPECT_FALSE(service.stateVariableInfoOfName("TransportState")->isAllowedValue(""));

  // The copy is made before the service is changed and must keep its own type and actions
  // afterwards.
  const UPnPServiceInfo copy = service;
  service.setServiceType("urn:schemas-upnp-org:service:RenderingControl:1", {}, {});
  EXPECT_EQ(service.actionInfoOfName("Play"), nullptr);
  EXPECT_EQ(copy.serviceType(), "urn:schemas-upnp-org:service:AVTransport:1");
  EXPECT_NE(copy.actionInfoOfName("Play"), nullptr);
}

TEST(OVUtility, BestDeviceIconURLWalksTheIconsInOrder) {
  struct Icon {
    const char* name;
    const char* mime;
    int64_t width, height;
  };
  // Turns the short rows into icons. A dropped icon keeps its path and sizes but has an empty
  // absolute URL, so only the URL can rule it out.
  const auto icons = [](std::vector<Icon> list) {
    std::vector<UPnPIcon> out;
    // A name starting with "!" is an icon whose URL was dropped (it was on another host).
    for (const Icon& i : list) {
      const bool dropped = i.name[0] == '!';
      out.emplace_back(std::string("/") + i.name, dropped ? std::string() : std::string("http://d/") + i.name,
                       i.mime, i.width, i.height, 24);
    }
    return out;
  };
  // With 48 wanted, the first PNG at least that large ends the walk, so b.png at 120 wins over the
  // later c.png that fits exactly. A large JPEG is only held for the time being: a later 16 by 16
  // icon replaces it. Among smaller icons the larger area wins, 32 over 24 and 16, and an equal
  // area replaces the held icon only if the newcomer is a PNG. In the last row INT64_MAX squared
  // does not fit 64 bits and -5 times 10 is negative, yet a.jpg must still be chosen.
  const struct {
    const char* what;
    std::vector<Icon> list;
    int64_t wantSize;
    const char* chosen;  // nullptr: none
  } cases[] = {
      {"no icons", {}, 48, nullptr},
      {"large PNG at once", {{"a.jpg", "image/jpeg", 120, 120}, {"b.png", "image/png", 120, 120},
                             {"c.png", "image/png", 48, 48}}, 48, "b.png"},
      {"PNG told by MIME type", {{"icon?id=1", "image/png", 64, 64}}, 48, "icon?id=1"},
      {"large JPEG kept without PNG", {{"a.jpg", "image/jpeg", 120, 120}}, 48, "a.jpg"},
      {"closest smaller", {{"s.jpg", "image/jpeg", 16, 16}, {"m.jpg", "image/jpeg", 32, 32},
                           {"t.jpg", "image/jpeg", 24, 24}}, 48, "m.jpg"},
      {"equal area only for PNG", {{"a.jpg", "image/jpeg", 32, 32},
                                   {"b.jpg", "image/jpeg", 32, 32}}, 48, "a.jpg"},
      {"equal area PNG replaces", {{"a.jpg", "image/jpeg", 32, 32},
                                   {"b.png", "image/png", 32, 32}}, 48, "b.png"},
      {"smaller after large JPEG", {{"a.jpg", "image/jpeg", 120, 120},
                                    {"s.jpg", "image/jpeg", 16, 16}}, 48, "s.jpg"},
      {"a dropped URL gives way to a smaller icon", {{"!far.jpg", "image/jpeg", 32, 32},
                                                     {"s.jpg", "image/jpeg", 16, 16}}, 48, "s.jpg"},
      {"a dropped large PNG is not taken at once", {{"!far.png", "image/png", 120, 120},
                                                    {"s.jpg", "image/jpeg", 16, 16}}, 48, "s.jpg"},
      {"a dropped large one too", {{"!far.jpg", "image/jpeg", 120, 120},
                                   {"s.jpg", "image/jpeg", 16, 16}}, 48, "s.jpg"},
      {"hostile sizes", {{"a.jpg", "image/jpeg", INT64_MAX, INT64_MAX},
                         {"n.jpg", "image/jpeg", -5, 10}}, INT64_MAX, "a.jpg"},
  };
  for (const auto& c : cases) {
    const std::vector<UPnPIcon> list = icons(c.list);
    const std::optional<std::string> url = OVUtility::bestDeviceIconURL(list, c.wantSize);
    // Rows that expect no icon stop here, since the comparison below would append a null pointer
    // to a string.
    if (!c.chosen) {
      EXPECT_FALSE(url.has_value()) << c.what;
      continue;
    }
    // The fallback text cannot equal an expected URL, so a missing result shows up as a readable
    // mismatch.
    EXPECT_EQ(url.value_or("(none)"), std::string("http://d/") + c.chosen) << c.what;
  }
}

}  // namespace
