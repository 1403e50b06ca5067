// A PhoneResponderDelegate that records each call (name and arguments as text) and answers from
// settings the test chooses.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "extras/watch/PhoneResponderDelegate.h"

// Each override turns its arguments into one line of text and hands it to list(), record() or
// answer(), which log it before choosing the result, so a refused call is logged too. The two
// operations that return a plain value log for themselves. There is no lock around calls, so a
// test reads it once the command has finished.
class RecordingResponderDelegate : public PhoneResponderDelegate {
 public:
  // In order of arrival: the operation's name, then its arguments separated by single spaces, with
  // id lists in brackets, as in "requestAlbumCoverArtAsync 1 [1,1099511627776] 50 50".
  std::vector<std::string> calls;
  // What answer() returns for each yes-or-no operation.
  bool booleanAnswer = true;
  // When false, list() and record() give nullopt, which the responder reports as a failure. The
  // playing info doesn't depend on it.
  bool giveRecords = true;
  // Runs inside every yes-or-no command, on the thread that carries it out.
  std::function<void()> whileAnswering;

  std::optional<std::vector<AlbumItem>> requestAlbumList(PhoneResponder&, int32_t s) override {
    return list<AlbumItem>("requestAlbumList " + std::to_string(s));
  }
  std::optional<std::vector<ArtistItem>> requestArtistList(PhoneResponder&, int32_t s) override {
    return list<ArtistItem>("requestArtistList " + std::to_string(s));
  }
  std::optional<std::vector<SamplingrateItem>> requestSamplingrateList(PhoneResponder&, int32_t s) override {
    return list<SamplingrateItem>("requestSamplingrateList " + std::to_string(s));
  }
  std::optional<std::vector<FormatItem>> requestFormatList(PhoneResponder&, int32_t s) override {
    return list<FormatItem>("requestFormatList " + std::to_string(s));
  }
  std::optional<std::vector<PlaylistItem>> requestPlaylistList(PhoneResponder&, int32_t s) override {
    return list<PlaylistItem>("requestPlaylistList " + std::to_string(s));
  }
  std::optional<AlbumDetailItem> requestAlbumDetail(PhoneResponder&, int32_t s, int64_t id) override {
    return record<AlbumDetailItem>("requestAlbumDetail " + args(s, id));
  }
  std::optional<ArtistDetailItem> requestArtistDetail(PhoneResponder&, int32_t s, int64_t id) override {
    return record<ArtistDetailItem>("requestArtistDetail " + args(s, id));
  }
  std::optional<SamplingrateDetailItem> requestSamplingrateDetail(PhoneResponder&, int32_t s, int64_t id) override {
    return record<SamplingrateDetailItem>("requestSamplingrateDetail " + args(s, id));
  }
  std::optional<FormatDetailItem> requestFormatDetail(PhoneResponder&, int32_t s, int64_t id) override {
    return record<FormatDetailItem>("requestFormatDetail " + args(s, id));
  }
  std::optional<PlaylistDetailItem> requestPlaylistDetail(PhoneResponder&, int32_t s, int64_t id) override {
    return record<PlaylistDetailItem>("requestPlaylistDetail " + args(s, id));
  }
  // Uses args() twice, once for source and id and once for the size, so source 1, id 7 and 100 by
  // 80 become "requestAlbumCoverArt 1 7 100 80".
  std::optional<CoverArtItem> requestAlbumCoverArt(PhoneResponder&, int32_t s, int64_t id, int32_t w,
                                                   int32_t h) override {
    return record<CoverArtItem>("requestAlbumCoverArt " + args(s, id) + " " + args(w, h));
  }
  std::optional<CoverArtItem> requestArtistCoverArt(PhoneResponder&, int32_t s, int64_t id, int32_t w,
                                                    int32_t h) override {
    return record<CoverArtItem>("requestArtistCoverArt " + args(s, id) + " " + args(w, h));
  }
  bool requestAlbumCoverArtAsync(PhoneResponder&, int32_t s, const std::vector<int64_t>& ids, int32_t w,
                                 int32_t h) override {
    return answer("requestAlbumCoverArtAsync " + std::to_string(s) + " " + join(ids) + " " + args(w, h));
  }
  bool requestArtistCoverArtAsync(PhoneResponder&, int32_t s, const std::vector<int64_t>& ids, int32_t w,
                                  int32_t h) override {
    return answer("requestArtistCoverArtAsync " + std::to_string(s) + " " + join(ids) + " " + args(w, h));
  }
  // The return type has no way to say "nothing", so this ignores giveRecords and gives a default
  // item.
  PlayingItem responderRequestPlayingInfo(PhoneResponder&) override {
    calls.push_back("responderRequestPlayingInfo");
    return {};
  }
  bool requestSetPlayQuery(PhoneResponder&, int32_t q, int32_t s, int64_t id, int32_t start) override {
    return answer("requestSetPlayQuery " + args(q, s) + " " + args(id, start));
  }
  // Logged like the others, so a command that asked for the status as well would show up as an
  // extra entry in calls.
  int32_t responderRequestGetPlayStatus(PhoneResponder&) override {
    calls.push_back("responderRequestGetPlayStatus");
    return 0;
  }
  bool requestPlayPause(PhoneResponder&, int32_t v) override { return answer("requestPlayPause " + std::to_string(v)); }
  bool requestChangeRepeatMode(PhoneResponder&, int32_t v) override {
    return answer("requestChangeRepeatMode " + std::to_string(v));
  }
  bool requestChangeShuffleMode(PhoneResponder&, int32_t v) override {
    return answer("requestChangeShuffleMode " + std::to_string(v));
  }
  bool responderRequestNext(PhoneResponder&) override { return answer("responderRequestNext"); }
  bool responderRequestBack(PhoneResponder&) override { return answer("responderRequestBack"); }

 private:
  // T::item() makes a default record, so the one element has the type's full set of keys without
  // the test filling any in.
  template <class T>
  std::optional<std::vector<T>> list(std::string call) {
    calls.push_back(std::move(call));
    if (!giveRecords) return std::nullopt;
    return std::vector<T>{T::item()};
  }
  template <class T>
  std::optional<T> record(std::string call) {
    calls.push_back(std::move(call));
    if (!giveRecords) return std::nullopt;
    return T::item();
  }
  // The order matters: the call is logged before whileAnswering runs, so the hook can already see
  // it, and booleanAnswer is read afterwards, so the hook can still change the answer.
  bool answer(std::string call) {
    calls.push_back(std::move(call));
    // Calling an empty std::function throws, so tests that set no hook need this check.
    if (whileAnswering) whileAnswering();
    return booleanAnswer;
  }
  // Takes int64_t so that one helper serves ids and 32-bit values alike; widening doesn't change
  // the printed number.
  static std::string args(int64_t a, int64_t b) { return std::to_string(a) + " " + std::to_string(b); }
  static std::string join(const std::vector<int64_t>& ids) {
    std::string out;
    // The comma goes before each id except the first, when out is still empty. An empty list
    // therefore gives "[]", and {1, 2} gives "[1,2]".
    for (auto id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return "[" + out + "]";
  }
};
