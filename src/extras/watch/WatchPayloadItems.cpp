/*
 * Turns the player's items into the key and value pairs sent to the companion. Each item lists its
 * fields once in payloadFields(), and the shared toPayload() and description() both work from that
 * list, so a field added there shows up in the message and in the text alike. Detail items nest
 * their songs or albums as arrays through payloadArray(). The key strings are what the other side
 * looks up, so renaming one changes the protocol.
 */
#include "extras/watch/WatchPayloadItems.h"

#include <sstream>

namespace {

// These two helpers fix the width of a number on the wire: ids are sent as 64 bits, counts and
// enumerations as 32, whatever their size in memory.
WatchValue i32(int32_t v) { return WatchValue::int32(v); }
WatchValue i64(int64_t v) { return WatchValue::int64(v); }

// Data, arrays and dictionaries are shown by size only, which keeps the text short and avoids
// recursion into nested items.
void describeValue(std::ostringstream& out, const WatchValue& value) {
  switch (value.type()) {
    case WatchValue::Type::Int32:
    // Int32 shares this branch because readInt64() also reads the narrower type; the reads here
    // are dereferenced unchecked since the type is already known from the switch.
    case WatchValue::Type::Int64: out << *value.readInt64(); break;
    case WatchValue::Type::Double: out << *value.readDouble(); break;
    case WatchValue::Type::Bool: out << (*value.readBool() ? "true" : "false"); break;
    case WatchValue::Type::String: out << value.stringValue(); break;
    case WatchValue::Type::Data: out << "<" << value.dataValue().size() << " bytes>"; break;
    case WatchValue::Type::Array: out << "[" << value.arrayValue().size() << " items]"; break;
    case WatchValue::Type::Dictionary: out << "{" << value.dictionaryValue().size() << " keys}"; break;
  }
}

}  // namespace

WatchDictionary PayloadItemProtocol::toPayload() const {
  WatchDictionary out;
  // payloadFields() returns a temporary that lives for the whole loop, so its values can be moved
  // out instead of copied.
  for (auto& [key, value] : payloadFields()) out.emplace(key, std::move(value));
  return out;
}

std::string PayloadItemProtocol::description() const {
  std::ostringstream out;
  bool first = true;
  for (const auto& [key, value] : payloadFields()) {
    // The line break goes before each field but the first, so the text has none at its end. An
    // artist detail with id 7 and three albums gives the lines "artistId: 7" and "albumList: [3
    // items]".
    if (!first) out << '\n';
    first = false;
    out << key << ": ";
    describeValue(out, value);
  }
  return out.str();
}

WatchPayloadFields AlbumItem::payloadFields() const {
  return {{"sourceType", i32(sourceType)}, {"albumId", i64(albumId)},        {"albumTitle", albumTitle},
          {"albumArtist", albumArtist},    {"totalLength", i32(totalLength)}, {"songCount", i32(songCount)}};
}

WatchPayloadFields SongItem::payloadFields() const {
  return {{"sourceType", i32(sourceType)}, {"songId", i64(songId)},     {"title", title},
          {"trackNo", i32(trackNo)},       {"artistName", artistName},  {"assetURL", assetURL},
          {"formatId", i64(formatId)},     {"bitCount", i32(bitCount)}, {"samplingrate", i32(samplingrate)},
          {"albumId", i64(albumId)},       {"isPlaying", isPlaying},    {"status", i32(status)}};
}

WatchPayloadFields AlbumDetailItem::payloadFields() const {
  // Unlike the list form of an album, this one has no "sourceType" key at its top level.
  return {{"albumId", i64(albumId)},     {"albumTitle", albumTitle},         {"albumArtist", albumArtist},
          {"songCount", i32(songCount)}, {"totalLength", i32(totalLength)}, {"songList", payloadArray(songList)}};
}

WatchPayloadFields ArtistItem::payloadFields() const {
  return {{"sourceType", i32(sourceType)}, {"artistId", i64(artistId)},   {"artistName", artistName},
          {"albumCount", i32(albumCount)}, {"songCount", i32(songCount)}};
}

WatchPayloadFields ArtistDetailItem::payloadFields() const {
  return {{"artistId", i64(artistId)}, {"albumList", payloadArray(albumList)}};
}

WatchPayloadFields SamplingrateItem::payloadFields() const {
  return {{"sourceType", i32(sourceType)},     {"samplingrateId", i64(samplingrateId)}, {"bitCount", i32(bitCount)},
          {"samplingrate", i32(samplingrate)}, {"songCount", i32(songCount)}};
}

WatchPayloadFields SamplingrateDetailItem::payloadFields() const {
  return {{"samplingrateId", i64(samplingrateId)}, {"albumList", payloadArray(albumList)}};
}

WatchPayloadFields FormatItem::payloadFields() const {
  return {{"sourceType", i32(sourceType)}, {"formatId", i64(formatId)},    {"formatName", formatName},
          {"isHighRes", isHighRes},        {"songCount", i32(songCount)}};
}

WatchPayloadFields FormatDetailItem::payloadFields() const {
  return {{"formatId", i64(formatId)}, {"albumList", payloadArray(albumList)}};
}

WatchPayloadFields PlaylistItem::payloadFields() const {
  // "totalLength" goes in with its member's own type here, whereas albums send it through i32(),
  // so a reader cannot treat the two alike without checking.
  return {{"sourceType", i32(sourceType)}, {"playlistId", i64(playlistId)}, {"playlistName", playlistName},
          {"songCount", i32(songCount)},   {"totalLength", totalLength}};
}

WatchPayloadFields PlaylistDetailItem::payloadFields() const {
  return {{"playlistId", i64(playlistId)}, {"songList", payloadArray(songList)}};
}

WatchPayloadFields PlayingItem::payloadFields() const {
  // The same dictionary serves as a message's nested "PlayingItem" value in WatchAPIManager, so a
  // change here also affects the updates the player sends by itself.
  return {{"dataSource", dataSource},          {"title", title},
          {"albumTitle", albumTitle},          {"artistName", artistName},
          {"duration", duration},              {"currentPlayTime", currentPlayTime},
          {"repeatType", i32(repeatType)},     {"shuffleType", i32(shuffleType)},
          {"playStatus", i32(playStatus)}};
}

WatchPayloadFields CoverArtItem::payloadFields() const {
  // The image travels inside the payload itself, while WatchAPIManager sends album covers as
  // separate files.
  return {{"imageData", imageData}, {"requestWidth", i32(requestWidth)}, {"requestHeight", i32(requestHeight)}};
}
