/*
 * Builds the share text in stages that pass a map of named parts along. The two load functions
 * read the stored choices, the localised strings and the configured address; collectShareParts
 * turns them and the song into parts, and shareContent trims and joins these. A part that doesn't
 * apply is left out of the map, because even an empty entry adds to the weight.
 */
#include "screens/nowplaying/ShareText.h"

#include <QStringList>

#include "library/prefs/PreferenceManager.h"
#include "platform/ConfigSettings.h"
#include "library/util/OVUtility.h"
#include "ui/stores/Strings.h"

namespace nowplaying {

SharePreferences SharePreferences::load() {
  PreferenceManager& prefs = PreferenceManager::sharedManager();
  SharePreferences p;
  p.shareTextEnabled = prefs.shareTextEnabled();
  for (size_t i = 0; i < p.itemEnabled.size(); ++i) p.itemEnabled[i] = prefs.shareTextItemEnabled(int64_t(i));
  // An unset message becomes an empty string, which collectShareParts leaves out.
  p.originalMessage = QString::fromStdString(prefs.shareTextOriginalMessage().value_or(std::string()));
  return p;
}

ShareTexts ShareTexts::load() {
  ShareTexts t;
  t.unknownTitle = ui::Strings::ids("IDS_UNKNOWN_TITLE");
  t.unknownArtist = ui::Strings::ids("IDS_UNKNOWN_ARTIST");
  t.unknownAlbum = ui::Strings::ids("IDS_UNKNOWN_ALBUM");
  t.hiRes = ui::Strings::ids("IDS_SHARESNS_HIRES");
  t.hiResParamFormat = ui::Strings::ids("IDS_SHARESNS_HIRES_PARAM");
  t.via = ui::Strings::formatIds("IDS_SHARESNS_VIA", {ui::Strings::ids("CFBundleDisplayName")});
  if (const auto url = platform::ConfigSettings::link(platform::ConfigSettings::Link::Share))
    t.url = QString::fromStdString(*url);
  t.nowPlaying = ui::Strings::ids("IDS_SHARESNS_NOWPLAYING");
  return t;
}

ShareParts collectShareParts(const ShareSong& song, const SharePreferences& prefs, const ShareTexts& texts) {
  ShareParts parts;
  // A placeholder counts as unknown only if it matches the localised text exactly, so the song's
  // fields must use the same wording as `texts`.
  auto known = [](const QString& value, const QString& unknown) { return !value.isEmpty() && value != unknown; };
  if (known(song.title, texts.unknownTitle) && prefs.wants(2)) parts[kShareTitle] = song.title;
  if (known(song.artist, texts.unknownArtist) && prefs.wants(3)) parts[kShareArtist] = song.artist;
  if (known(song.album, texts.unknownAlbum) && prefs.wants(4)) parts[kShareAlbum] = song.album;
  if (song.hiRes && prefs.wants(1)) {
    const QString param = ui::Strings::format(
        texts.hiResParamFormat,
        {QString::number(song.bitCount), QString::fromStdString(OVUtility::stringFromSamplingRate(song.samplingRate))});
    // The label goes in only along with its parameters; shortening may still drop the parameters
    // and keep the label.
    if (!param.isEmpty()) {
      parts[kShareHiResParam] = param;
      parts[kShareHiRes] = texts.hiRes;
    }
  }
  if (song.hasArtwork && prefs.wants(5)) parts[kShareAlbumArt] = QString();
  if (prefs.wants(6)) {
    parts[kShareVia] = texts.via;
    // The player has no address of its own: the one a distributor sets (links.json) is the
    // text of the address part. With none set the part is left out, not kept empty: an empty
    // address would still weigh 22 and drop the album or the artist from a text it never
    // lengthened.
    if (!texts.url.isEmpty()) parts[kShareUrl] = texts.url;
  }
  // With no choices made, wants() has let every item through; now playing is added unconditionally
  // and the own message never.
  if (!prefs.shareTextEnabled) {
    parts[kShareNowPlaying] = texts.nowPlaying;
    return parts;
  }
  if (prefs.itemEnabled[0]) parts[kShareNowPlaying] = texts.nowPlaying;
  if (prefs.itemEnabled[7] && !prefs.originalMessage.isEmpty()) parts[kShareOriginalMessage] = prefs.originalMessage;
  return parts;
}

int64_t shareWeight(const ShareParts& parts) {
  if (parts.empty()) return 0;
  // One separator between neighbours: title "Blue" plus artwork weighs 4 + 22 + 1 = 27. The
  // hyphens within the song info are one character too, so they fit the same count.
  int64_t weight = int64_t(parts.size()) - 1;
  for (const auto& [key, value] : parts)
    weight += (key == kShareAlbumArt || key == kShareUrl) ? 22 : value.length();
  return weight;
}

void shortenShareParts(ShareParts& parts) {
  static constexpr const char* kOrder[] = {kShareAlbum, kShareHiResParam, kShareHiRes,  kShareAlbumArt,  kShareArtist,
                                           kShareVia,   kShareUrl,        kShareTitle, kShareNowPlaying};
  // The weight is taken again before each removal. Title 60, artist 50 and album 40 weigh 152;
  // without the album they weigh 111 and the loop stops. Parts are dropped whole, so a title of
  // 150 goes entirely, after everything ahead of it in the list.
  for (const char* key : kOrder) {
    if (shareWeight(parts) <= 140) return;
    parts.erase(key);
  }
}

QString composeShareText(const ShareParts& parts) {
  auto value = [&](const char* key) {
    auto it = parts.find(key);
    return it == parts.end() ? QString() : it->second;
  };
  QStringList song;
  for (const char* key : {kShareTitle, kShareArtist, kShareAlbum})
    if (!value(key).isEmpty()) song << value(key);
  const QString songInfo = song.join(QLatin1Char('-'));
  QString text;
  // The artwork has no text here; shareContent reports it as a flag.
  for (const QString& part : {value(kShareNowPlaying), value(kShareHiRes), value(kShareHiResParam), songInfo,
                              value(kShareVia), value(kShareUrl), value(kShareOriginalMessage)}) {
    if (part.isEmpty()) continue;
    if (!text.isEmpty()) text += QLatin1Char(' ');
    text += part;
  }
  return text;
}

// `parts` is a copy, so the caller's map stays whole. The artwork flag is read after shortening,
// so dropped artwork is not reported.
ShareContent shareContent(ShareParts parts, const SharePreferences& prefs) {
  if (!prefs.shareTextEnabled) shortenShareParts(parts);
  return {composeShareText(parts), parts.count(kShareAlbumArt) > 0};
}

}  // namespace nowplaying
