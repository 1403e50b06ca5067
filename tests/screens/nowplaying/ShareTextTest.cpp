// The shared text: which parts the share-text choices let in, how parts are dropped to fit 140
// characters when the user made no choice (artwork and URL weighing 22, one blank per part,
// UTF-16 lengths), and the order they are written in.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>
#include <vector>

#include "screens/nowplaying/ShareText.h"
#include "support/ScopedEnv.h"
#include "support/TestSupport.h"

using namespace nowplaying;

namespace {

ShareTexts texts() {
  ShareTexts t;
  t.unknownTitle = "Unknown Title";
  t.unknownArtist = "Unknown Artist";
  t.unknownAlbum = "Unknown Album";
  t.hiRes = "#HR";
  t.hiResParamFormat = "%dbit/%@";
  t.via = "via X";
  t.url = "U";
  t.nowPlaying = "NP";
  return t;
}

ShareSong song(QString title = "T", QString artist = "A", QString album = "B") {
  ShareSong s;
  s.title = std::move(title);
  s.artist = std::move(artist);
  s.album = std::move(album);
  return s;
}

ShareContent share(const ShareSong& s, const SharePreferences& prefs = {}) {
  return shareContent(collectShareParts(s, prefs, texts()), prefs);
}

}  // namespace

TEST(ShareText, UntouchedChoicesGiveEveryPartInWritingOrder) {
  ShareSong s = song("Blue Hour", "Amara Quinn", "Harbour Lights");
  s.hiRes = true;
  s.bitCount = 24;
  s.samplingRate = 96000;
  s.hasArtwork = true;
  const ShareContent content = share(s);
  EXPECT_EQ(content.text, "NP #HR 24bit/96kHz Blue Hour-Amara Quinn-Harbour Lights via X U");
  EXPECT_TRUE(content.withArtwork);
}

TEST(ShareText, UnknownOrEmptySongLinesAreLeftOut) {
  struct Case {
    const char* name;
    QString title, artist, album;
    const char* text;
  } cases[] = {
      {"all unknown", "Unknown Title", "Unknown Artist", "Unknown Album", "NP via X U"},
      {"all empty", "", "", "", "NP via X U"},
      {"only artist known", "", "Amara", "Unknown Album", "NP Amara via X U"},
      {"title and album", "Tide", "", "Shore", "NP Tide-Shore via X U"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(share(song(c.title, c.artist, c.album)).text, c.text);
  }
}

// With the choices switched on, each item lets in its part and only it, whatever else is on;
// nothing is ever dropped for length.
TEST(ShareText, EveryCombinationOfChosenItems) {
  const QString longMessage(300, QLatin1Char('m'));
  for (int mask = 0; mask < 256; ++mask) {
    SCOPED_TRACE(mask);
    SharePreferences prefs;
    prefs.shareTextEnabled = true;
    for (int i = 0; i < 8; ++i) prefs.itemEnabled[size_t(i)] = (mask >> i) & 1;
    prefs.originalMessage = longMessage;
    ShareSong s = song("Title", "Artist", "Album");
    s.hiRes = true;
    s.bitCount = 32;
    s.samplingRate = 384000;
    s.hasArtwork = true;
    const ShareParts parts = collectShareParts(s, prefs, texts());
    auto on = [&](int item) { return bool((mask >> item) & 1); };
    EXPECT_EQ(parts.count(kShareNowPlaying) > 0, on(0));
    EXPECT_EQ(parts.count(kShareHiRes) > 0, on(1));
    EXPECT_EQ(parts.count(kShareHiResParam) > 0, on(1));
    EXPECT_EQ(parts.count(kShareTitle) > 0, on(2));
    EXPECT_EQ(parts.count(kShareArtist) > 0, on(3));
    EXPECT_EQ(parts.count(kShareAlbum) > 0, on(4));
    EXPECT_EQ(parts.count(kShareAlbumArt) > 0, on(5));
    EXPECT_EQ(parts.count(kShareVia) > 0, on(6));
    EXPECT_EQ(parts.count(kShareUrl) > 0, on(6));
    EXPECT_EQ(parts.count(kShareOriginalMessage) > 0, on(7));
    if (mask == 0) {
      EXPECT_TRUE(parts.empty());
    }

    // Rebuilt by hand in the written order; the long message keeps everything.
    QStringList expected;
    if (on(0)) expected << "NP";
    if (on(1)) expected << "#HR" << "32bit/384kHz";
    QStringList songLine;
    if (on(2)) songLine << "Title";
    if (on(3)) songLine << "Artist";
    if (on(4)) songLine << "Album";
    if (!songLine.isEmpty()) expected << songLine.join('-');
    if (on(6)) expected << "via X" << "U";
    if (on(7)) expected << longMessage;
    const ShareContent content = shareContent(parts, prefs);
    EXPECT_EQ(content.text, expected.join(' '));
    EXPECT_EQ(content.withArtwork, on(5));
  }
}

TEST(ShareText, OwnMessageNeedsTextAndIsIgnoredWithoutChoices) {
  SharePreferences prefs;
  prefs.shareTextEnabled = true;
  prefs.itemEnabled = {false, false, false, false, false, false, false, true};
  EXPECT_EQ(share(song(), prefs).text, "");
  prefs.originalMessage = "hello";
  EXPECT_EQ(share(song(), prefs).text, "hello");
  // Choices off: the message stays out even though it is stored and item 7 is on.
  prefs.shareTextEnabled = false;
  EXPECT_EQ(share(song(), prefs).text, "NP T-A-B via X U");
}

TEST(ShareText, WeightCountsArtworkAndUrlAs22AndOneBlankPerPart) {
  ShareParts parts{{kShareNowPlaying, "NP"}, {kShareUrl, "a very long address that is not counted"},
                   {kShareAlbumArt, QString()}};
  EXPECT_EQ(shareWeight(parts), 2 + 22 + 22 + 2);
  EXPECT_EQ(shareWeight({}), 0);
  // UTF-16 units: a character outside the basic plane counts twice.
  EXPECT_EQ(shareWeight({{kShareTitle, QString::fromUtf8("\xF0\x9F\x8E\xB5" "a")}}), 3);
}

// Untouched choices, no hi-res, no artwork: weight = 2 (NP) + 5 (via) + 22 (URL) + 5 blanks
// + title + artist + album = 34 + the song lines.
TEST(ShareText, ShorteningAroundOneHundredAndForty) {
  struct Case {
    const char* name;
    int title, artist, album;
    bool artwork, hiRes;
    std::vector<std::string> kept;  // besides NOWPLAYING
  } cases[] = {
      {"139 keeps all", 10, 10, 85, false, false, {kShareTitle, kShareArtist, kShareAlbum, kShareVia, kShareUrl}},
      {"140 keeps all", 10, 10, 86, false, false, {kShareTitle, kShareArtist, kShareAlbum, kShareVia, kShareUrl}},
      {"141 drops the album", 10, 10, 87, false, false, {kShareTitle, kShareArtist, kShareVia, kShareUrl}},
      {"142 drops the album", 10, 10, 88, false, false, {kShareTitle, kShareArtist, kShareVia, kShareUrl}},
      // The artwork adds 22 and a blank.
      {"artwork tips it over", 10, 10, 64, true, false,
       {kShareTitle, kShareArtist, kShareAlbumArt, kShareVia, kShareUrl}},
      {"artwork fits", 10, 10, 63, true, false,
       {kShareTitle, kShareArtist, kShareAlbum, kShareAlbumArt, kShareVia, kShareUrl}},
      // Hi-res (#HR 3 + "24bit/96kHz" 11 + 2 blanks = 16) goes before the artwork.
      {"hi-res then artwork", 10, 90, 10, true, true, {kShareTitle, kShareArtist, kShareVia, kShareUrl}},
      {"hi-res parameters before the tag", 10, 90, 30, false, true,
       {kShareTitle, kShareArtist, kShareHiRes, kShareVia, kShareUrl}},
      // Album, artist, then via go: 2 + 22 + 109 + 2 = 135.
      {"long artist", 109, 100, 1, false, false, {kShareTitle, kShareUrl}},
      {"title of 114 keeps url", 114, 1, 1, false, false, {kShareTitle, kShareUrl}},
      {"title of 115 drops url", 115, 1, 1, false, false, {kShareTitle}},
      {"title of 137 fits beside now playing", 137, 1, 1, false, false, {kShareTitle}},
      {"title of 138 is dropped", 138, 1, 1, false, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShareSong s = song(QString(c.title, 't'), QString(c.artist, 'a'), QString(c.album, 'b'));
    s.hasArtwork = c.artwork;
    s.hiRes = c.hiRes;
    s.bitCount = 24;
    s.samplingRate = 96000;
    ShareParts parts = collectShareParts(s, {}, texts());
    shortenShareParts(parts);
    std::vector<std::string> kept;
    for (const auto& [key, value] : parts)
      if (key != kShareNowPlaying) kept.push_back(key);
    std::vector<std::string> expected = c.kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(kept, expected);
    EXPECT_EQ(parts.count(kShareNowPlaying), 1u);
    EXPECT_LE(shareWeight(parts), 140);
  }
}

TEST(ShareText, NowPlayingGoesLastAndCanLeaveNothing) {
  ShareTexts t = texts();
  t.nowPlaying = QString(150, 'n');
  ShareParts parts = collectShareParts(song(), {}, t);
  shortenShareParts(parts);
  EXPECT_TRUE(parts.empty());
  EXPECT_EQ(composeShareText(parts), "");
}

// The address is a setting: unset, the text names the player without one and the room an
// address would take stays free for the song; set, it goes in as given.
TEST(ShareText, TheAddressIsTheSettingAndWithoutOneTheTextHasNoAddress) {
  {
    testsupport::ScopedEnv unset("ORVALO_SHARE_URL", nullptr);
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", testsupport::makeTempDir("no-links").string());
    EXPECT_TRUE(ShareTexts::load().url.isEmpty());
  }
  testsupport::ScopedEnv set("ORVALO_SHARE_URL", "https://maker.test/share");
  EXPECT_EQ(ShareTexts::load().url, "https://maker.test/share");

  ShareTexts t = texts();
  t.url.clear();
  ShareParts parts = collectShareParts(song("Blue Hour", "Amara Quinn", "Harbour Lights"), {}, t);
  EXPECT_EQ(parts.count(kShareUrl), 0u);
  EXPECT_EQ(shareContent(parts, {}).text, "NP Blue Hour-Amara Quinn-Harbour Lights via X");
  // A title of 115 leaves only itself beside an address (above); without one, 2 + 115 + 1 + 1
  // + 5 + 4 blanks = 128 fits whole.
  parts = collectShareParts(song(QString(115, 't'), "a", "b"), {}, t);
  shortenShareParts(parts);
  EXPECT_EQ(parts.size(), 5u);
  EXPECT_EQ(parts.count(kShareVia), 1u);
}
