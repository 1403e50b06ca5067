// The table of the 21 commands: each name reads its keys with their types and ranges and calls
// its delegate operation; lists, records and Boolean answers take their reply forms; everything
// malformed gets the failure reply without reaching the delegate.
#include <gtest/gtest.h>

#include "extras/watch/WatchTestValues.h"

#include "extras/watch/PhoneResponder.h"
#include "extras/watch/RecordingResponderDelegate.h"

namespace {

using watchtest::i32;
using watchtest::i64;

// Takes both arguments by value and moves them in, so table rows can pass temporaries. Leaving out
// the data gives an empty dictionary, which is what the rows for GetPlayingInfo, Next and Back
// send and what the missing-key row relies on.
Request command(std::string name, WatchDictionary data = {}) { return Request{std::move(name), std::move(data), {}}; }

// The reply forms the main test switches on: List is an array of dictionaries under data, Record
// is one dictionary, and Boolean is an empty string with the answer carried in errorCode.
enum class Kind { List, Record, Boolean };

// One row of the table: a well-formed request, the text RecordingResponderDelegate must log for
// it, and the form of its reply.
struct CommandCase {
  Request request;
  // Compared character for character with the logged text, so the arguments stand in the order of
  // the delegate's parameters with single spaces between them, whatever the order of the
  // dictionary's keys.
  std::string call;
  Kind kind;
};

// Two tests share these rows: one with a delegate and one without. The rows also fix what is
// accepted: FormatId comes as an int32 while the other single ids are int64, so an id may arrive
// in either width, and an empty ArtistIdList is a valid list that is logged as []. A new command
// needs a row here and a higher count in the test below.
std::vector<CommandCase> everyCommand() {
  // 2^40 is 1099511627776, which doesn't fit in 32 bits. Its low 32 bits are all zero, so an id
  // narrowed on the way to the delegate would be logged as 0 and fail the comparison.
  const WatchValue big = i64(int64_t(1) << 40);
  return {
      {command("GetAlbumList", {{"SourceType", i32(1)}}), "requestAlbumList 1", Kind::List},
      {command("GetArtistList", {{"SourceType", i32(0)}}), "requestArtistList 0", Kind::List},
      {command("GetSamplingrateList", {{"SourceType", i32(1)}}), "requestSamplingrateList 1", Kind::List},
      {command("GetFormatList", {{"SourceType", i32(1)}}), "requestFormatList 1", Kind::List},
      {command("GetPlaylistList", {{"SourceType", i32(1)}}), "requestPlaylistList 1", Kind::List},
      {command("GetAlbumDetail", {{"SourceType", i32(1)}, {"AlbumId", big}}), "requestAlbumDetail 1 1099511627776",
       Kind::Record},
      {command("GetArtistDetail", {{"SourceType", i32(1)}, {"ArtistId", i64(3)}}), "requestArtistDetail 1 3",
       Kind::Record},
      {command("GetSamplingrateDetail", {{"SourceType", i32(1)}, {"SamplingrateId", i64(4)}}),
       "requestSamplingrateDetail 1 4", Kind::Record},
      {command("GetFormatDetail", {{"SourceType", i32(0)}, {"FormatId", i32(5)}}), "requestFormatDetail 0 5",
       Kind::Record},
      {command("GetPlaylistDetail", {{"SourceType", i32(1)}, {"PlaylistId", i64(6)}}), "requestPlaylistDetail 1 6",
       Kind::Record},
      {command("GetAlbumArt",
               {{"SourceType", i32(1)}, {"AlbumId", i64(7)}, {"RequestWidth", i32(100)}, {"RequestHeight", i32(80)}}),
       "requestAlbumCoverArt 1 7 100 80", Kind::Record},
      {command("GetArtistCoverArt",
               {{"SourceType", i32(1)}, {"ArtistId", i64(8)}, {"RequestWidth", i32(10)}, {"RequestHeight", i32(20)}}),
       "requestArtistCoverArt 1 8 10 20", Kind::Record},
      {command("RequestAlbumArt", {{"SourceType", i32(1)},
                                   {"AlbumIdList", WatchArray{i64(1), big}},
                                   {"RequestWidth", i32(50)},
                                   {"RequestHeight", i32(50)}}),
       "requestAlbumCoverArtAsync 1 [1,1099511627776] 50 50", Kind::Boolean},
      {command("RequestArtistCoverArt", {{"SourceType", i32(0)},
                                         {"ArtistIdList", WatchArray{}},
                                         {"RequestWidth", i32(50)},
                                         {"RequestHeight", i32(50)}}),
       "requestArtistCoverArtAsync 0 [] 50 50", Kind::Boolean},
      {command("GetPlayingInfo"), "responderRequestPlayingInfo", Kind::Record},
      {command("SetPlayQuery", {{"QueryType", i32(4)}, {"SourceType", i32(1)}, {"ItemId", i64(9)}, {"StartIndex", i32(2)}}),
       "requestSetPlayQuery 4 1 9 2", Kind::Boolean},
      {command("PlayPause", {{"PlayStatus", i32(1)}}), "requestPlayPause 1", Kind::Boolean},
      {command("ChangeRepeatMode", {{"RepeatMode", i32(2)}}), "requestChangeRepeatMode 2", Kind::Boolean},
      {command("ChangeShuffleMode", {{"ShuffleType", i32(1)}}), "requestChangeShuffleMode 1", Kind::Boolean},
      {command("Next"), "responderRequestNext", Kind::Boolean},
      {command("Back"), "responderRequestBack", Kind::Boolean},
  };
}

// The same dictionary as a Boolean command answered with no, so on the wire a refusal and a
// malformed command look alike.
const WatchDictionary kFailureReply = {{"errorCode", WatchValue::int32(-1)}, {"data", ""}};

// Runs each row twice, once with a delegate that gives everything and once with one that gives
// nothing, so both outcomes of each command are covered.
TEST(PhoneResponder, EveryCommandCallsItsOperationAndAnswersInItsForm) {
  const auto cases = everyCommand();
  // Pins the row count, so a row dropped from the table can't go unnoticed. The loop after it then
  // looks up each row's name in commandNames().
  ASSERT_EQ(cases.size(), 21u);
  for (const auto& c : cases) EXPECT_NE(std::find(PhoneResponder::commandNames().begin(),
                                                  PhoneResponder::commandNames().end(), c.request.command),
                                        PhoneResponder::commandNames().end());
  // One flag drives both switches of the delegate: booleanAnswer for the yes-or-no commands and
  // giveRecords for lists and records.
  for (bool yes : {true, false}) {
    for (const auto& c : cases) {
      // A fresh delegate for each case keeps calls limited to this one request. It is declared
      // before the responder, so it outlives the pointer the responder is given.
      RecordingResponderDelegate delegate;
      delegate.booleanAnswer = yes;
      delegate.giveRecords = yes;
      PhoneResponder responder;
      responder.setDelegate(&delegate);
      platform::Error error;
      const auto response = responder.handleRequest(c.request, &error);
      // Comparing the whole vector checks the number of calls as well as the text: a second call,
      // or none, fails too.
      EXPECT_EQ(delegate.calls, std::vector<std::string>{c.call}) << c.request.command;
      // A Boolean no is still a reply, so it goes on to the switch. GetPlayingInfo is left out
      // because its delegate operation returns a plain PlayingItem that can't be absent, so it
      // must answer with a record in both passes.
      if (!yes && c.kind != Kind::Boolean && c.request.command != "GetPlayingInfo") {
        EXPECT_FALSE(response) << c.request.command << ": no list or record is a failure";
        EXPECT_EQ(error.domain, kPhoneAPIErrorDomain);
        EXPECT_EQ(error.code, PhoneAPIErrorUnknownError);
        // There is no response to read in this case, so the checks on the reply are skipped.
        continue;
      }
      // Must stop the test on failure, because the next line dereferences the response.
      ASSERT_TRUE(response) << c.request.command;
      const auto reply = response->messageDictionary();
      switch (c.kind) {
        case Kind::List:
          EXPECT_EQ(reply.at("errorCode"), i32(0));
          ASSERT_TRUE(reply.at("data").isArray()) << c.request.command;
          // One element, because the recording delegate's list() answers with a single default
          // item.
          EXPECT_EQ(reply.at("data").arrayValue().size(), 1u);
          EXPECT_TRUE(reply.at("data").arrayValue()[0].isDictionary());
          break;
        case Kind::Record:
          EXPECT_EQ(reply.at("errorCode"), i32(0));
          EXPECT_TRUE(reply.at("data").isDictionary()) << c.request.command;
          break;
        case Kind::Boolean:
          // The delegate's no travels inside the reply as -1; the response itself is present
          // either way.
          EXPECT_EQ(reply.at("errorCode"), i32(yes ? 0 : -1)) << c.request.command;
          EXPECT_EQ(reply.at("data"), WatchValue("")) << c.request.command;
          break;
      }
    }
  }
}

// Separates an empty vector from nullopt: the first means there is nothing to list and succeeds,
// the second is the failure checked in the test above.
TEST(PhoneResponder, AnEmptyListIsASuccessWithAnEmptyArray) {
  // Overrides just the album list, and without logging, because the base's list() can give one
  // item or nullopt but no empty vector.
  struct EmptyAlbums : RecordingResponderDelegate {
    std::optional<std::vector<AlbumItem>> requestAlbumList(PhoneResponder&, int32_t) override {
      return std::vector<AlbumItem>{};
    }
  } delegate;
  PhoneResponder responder;
  responder.setDelegate(&delegate);
  const auto response = responder.handleRequest(command("GetAlbumList", {{"SourceType", i32(1)}}));
  ASSERT_TRUE(response);
  // The array must stay an array: an empty string under data is the form of a reply without data.
  EXPECT_EQ(response->messageDictionary(),
            (WatchDictionary{{"errorCode", i32(0)}, {"data", WatchValue(WatchArray{})}}));
}

// Each row breaks one rule of a command that is otherwise known, or uses a name outside the table.
// Together with the accepted rows above they fix the limits: QueryType 4 passes and 5 fails,
// RepeatMode 2 passes and 3 fails, PlayStatus 1 passes and 2 fails. The width of 2^33 has low 32
// bits of zero, so it must be refused by range and not cut down to 0.
TEST(PhoneResponder, MalformedCommandsFailWithoutReachingTheDelegate) {
  const std::vector<std::pair<const char*, Request>> cases = {
      {"unknown name", command("GetArtistArt", {{"SourceType", i32(1)}})},
      {"case differs", command("getalbumlist", {{"SourceType", i32(1)}})},
      {"album art under the artist's name", command("GetAlbumCoverArt", {{"SourceType", i32(1)}})},
      {"no name", command("", {})},
      {"missing key", command("GetAlbumList")},
      {"source type out of range", command("GetAlbumList", {{"SourceType", i32(2)}})},
      {"source type negative", command("GetAlbumList", {{"SourceType", i32(-1)}})},
      {"source type as string", command("GetAlbumList", {{"SourceType", "1"}})},
      {"source type as double", command("GetAlbumList", {{"SourceType", 1.0}})},
      {"source type as bool", command("GetAlbumList", {{"SourceType", true}})},
      {"id as string", command("GetAlbumDetail", {{"SourceType", i32(1)}, {"AlbumId", "7"}})},
      {"width beyond 32 bits", command("GetAlbumArt", {{"SourceType", i32(1)}, {"AlbumId", i64(7)},
                                                      {"RequestWidth", i64(int64_t(1) << 33)},
                                                      {"RequestHeight", i32(1)}})},
      {"id list holds a string", command("RequestAlbumArt", {{"SourceType", i32(1)},
                                                            {"AlbumIdList", WatchArray{i64(1), "2"}},
                                                            {"RequestWidth", i32(1)},
                                                            {"RequestHeight", i32(1)}})},
      {"id list not an array", command("RequestAlbumArt", {{"SourceType", i32(1)},
                                                          {"AlbumIdList", i64(1)},
                                                          {"RequestWidth", i32(1)},
                                                          {"RequestHeight", i32(1)}})},
      {"query type 5", command("SetPlayQuery", {{"QueryType", i32(5)}, {"SourceType", i32(1)}, {"ItemId", i64(1)},
                                                {"StartIndex", i32(0)}})},
      {"play status 2", command("PlayPause", {{"PlayStatus", i32(2)}})},
      {"repeat mode 3", command("ChangeRepeatMode", {{"RepeatMode", i32(3)}})},
      {"shuffle type -1", command("ChangeShuffleMode", {{"ShuffleType", i32(-1)}})},
  };
  for (const auto& [name, request] : cases) {
    RecordingResponderDelegate delegate;
    PhoneResponder responder;
    responder.setDelegate(&delegate);
    platform::Error error;
    EXPECT_FALSE(responder.handleRequest(request, &error)) << name;
    // The checks have to come before the delegate is called, so that a bad command has no effect
    // on the player.
    EXPECT_TRUE(delegate.calls.empty()) << name;
    EXPECT_EQ(error.domain, kPhoneAPIErrorDomain) << name;
  }
}

// One responder serves all the rows, so a refused command must leave it able to refuse the next.
// No error object is passed either, which handleRequest has to accept.
TEST(PhoneResponder, WithoutADelegateEveryCommandFails) {
  PhoneResponder responder;
  for (const auto& c : everyCommand()) EXPECT_FALSE(responder.handleRequest(c.request)) << c.request.command;
}

TEST(WatchMessages, ReadsCommandsAndRepliesAsTheWireGivesThem) {
  // Reading a message doesn't check it against the command: the key "a" means nothing to Next, yet
  // it is kept in data.
  const auto request = Request::requestFromMessage({{"command", "Next"}, {"data", WatchDictionary{{"a", true}}}});
  EXPECT_EQ(request.command, "Next");
  EXPECT_EQ(request.data.size(), 1u);
  // A command that isn't a string becomes the empty name, which the responder then refuses like
  // the "no name" row above. Data of the wrong type doesn't stop the message from being read.
  EXPECT_EQ(Request::requestFromMessage({{"command", i32(1)}, {"data", "x"}}).command, "");

  EXPECT_EQ(Response::failure().messageDictionary(), kFailureReply);

  struct Case {
    const char* name;
    WatchDictionary reply;
    // Whether responseFromMessage gives a response at all. This is about form, not success: an
    // errorCode of -1 with a dictionary is still valid.
    bool valid;
    // Whether the response carries data. An empty string is valid but counts as no data, whereas a
    // missing data key makes the whole reply invalid. It is compared only when there is a
    // response.
    bool hasData;
  };
  // The errorCode of 2^32 has low 32 bits of zero, so cutting it to 32 bits would turn it into 0,
  // the success code. It must be refused instead.
  const Case cases[] = {
      {"empty string data", {{"errorCode", i32(0)}, {"data", ""}}, true, false},
      {"no data", {{"errorCode", i32(0)}}, false, false},
      {"dictionary", {{"errorCode", i32(-1)}, {"data", WatchDictionary{}}}, true, true},
      {"array of dictionaries", {{"errorCode", i32(0)}, {"data", WatchArray{WatchDictionary{}}}}, true, true},
      {"array of strings", {{"errorCode", i32(0)}, {"data", WatchArray{"a"}}}, false, false},
      {"data a number", {{"errorCode", i32(0)}, {"data", i32(1)}}, false, false},
      {"no errorCode", {{"data", ""}}, false, false},
      {"errorCode a string", {{"errorCode", "0"}, {"data", ""}}, false, false},
      {"errorCode beyond 32 bits", {{"errorCode", i64(int64_t(1) << 32)}, {"data", ""}}, false, false},
  };
  for (const auto& c : cases) {
    const auto response = Response::responseFromMessage(c.reply);
    EXPECT_EQ(response.has_value(), c.valid) << c.name;
    if (response) {
      EXPECT_EQ(response->data.has_value(), c.hasData) << c.name;
    }
  }
}

}  // namespace
