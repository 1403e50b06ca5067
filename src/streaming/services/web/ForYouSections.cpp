/*
 * Picks language tags, playlist entries and titled sections out of parsed web replies;
 * recommendations fills each section through entries. A list of the wrong type gives an empty
 * result and a missing text becomes an empty string, so callers must expect empty names and ids.
 */
#include "streaming/services/web/ForYouSections.h"

#include "streaming/services/web/StreamingReply.h"

namespace ForYouSections {

using StreamingReply::member;
using StreamingReply::text;

std::vector<std::string> supportedLanguages(const platform::Value& storefront) {
  std::vector<std::string> tags;
  const auto& data = member(storefront, "data");
  // The emptiness check guards the front() below; only the first element of the reply's data is
  // read.
  if (!data.isArray() || data.arrayValue().empty()) return tags;
  const auto& list = member(member(data.arrayValue().front(), "attributes"), "supportedLanguageTags");
  if (!list.isArray()) return tags;
  for (const auto& tag : list.arrayValue())
    if (tag.isString()) tags.push_back(tag.stringValue());
  return tags;
}

std::vector<SpotifyPlayListModel> entries(const platform::Value& data) {
  std::vector<SpotifyPlayListModel> out;
  if (!data.isArray()) return out;
  for (const auto& element : data.arrayValue()) {
    // Elements that are not dictionaries are skipped, so the result can be shorter than data.
    if (!element.isDictionary()) continue;
    const platform::Value& attributes = member(element, "attributes");
    SpotifyPlayListModel entry;
    entry.playListName = text(attributes, "name").value_or("");
    // Playlists have a curator where albums have an artist.
    entry.playListArtistName = text(attributes, "artistName").value_or(text(attributes, "curatorName").value_or(""));
    entry.playListID = text(element, "id").value_or("");
    entry.type = text(element, "type").value_or("");
    entry.playListImage = StreamingReply::appleMusicArtworkUrl(member(attributes, "artwork"), kArtworkPixels).value_or("");
    out.push_back(std::move(entry));
  }
  return out;
}

std::vector<Section> recommendations(const platform::Value& reply) {
  std::vector<Section> sections;
  const auto& groups = member(reply, "data");
  if (!groups.isArray()) return sections;
  for (const auto& group : groups.arrayValue()) {
    // A group whose contents are not a list is left out, but an empty list still makes a section,
    // with no entries.
    const auto& contents = member(member(member(group, "relationships"), "contents"), "data");
    if (!contents.isArray()) continue;
    sections.push_back({text(member(member(group, "attributes"), "title"), "stringForDisplay").value_or(""), entries(contents)});
  }
  return sections;
}

}  // namespace ForYouSections
