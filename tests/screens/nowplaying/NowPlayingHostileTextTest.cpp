// Song texts from hostile tags on the now-playing screen: a tag that happens to be a string-table
// key shows as written, megabyte-long tags are cut (at a character boundary) before they reach
// the labels, the breadcrumb and the information panel, which laid them out on every track
// change and every repaint, and a 10,000-line lyric is measured once per panel width.
#include <gtest/gtest.h>

#include "screens/nowplaying/MusicViewDisplay.h"
#include "screens/nowplaying/PlayMusicInfoView.h"
#include "screens/nowplaying/NowPlayingTestSupport.h"
#include "ui/controls/TickerLabel.h"

using namespace nowplayingtest;

namespace {

std::shared_ptr<BaseMediaItem> taggedSong(const std::string& file, const std::string& title, const std::string& artist,
                                          const std::string& album) {
  auto row = std::make_shared<SongItemData>();
  row->path = file;
  row->title = title;
  row->artist = artist;
  row->albumTitle = album;
  return std::make_shared<DocumentItem>(row);
}

class HostileTags : public NowPlayingFixture {
 protected:
  void play(std::shared_ptr<BaseMediaItem> song) {
    album = {std::move(song)};
    ASSERT_TRUE(controller->playWithMode(MusicPlayModeNormal, MusicRepeatModeNone, album, album[0]));
    controller.engine->announceSource();
    controltest::drainMainQueue();
  }
  QString ticker(const char* name) const { return screen->findChild<TickerLabel*>(QString::fromLatin1(name))->text(); }
  // The information panel's shown value of a song row (1 album, 2 artist, 3 title).
  QString panelValue(int row) const {
    return screen->playMusicInfoView()->cellData({0, row}).toMap().value(QStringLiteral("value")).toString();
  }
};

}  // namespace

TEST_F(HostileTags, ATagThatIsAStringTableKeyShowsAsWritten) {
  play(taggedSong("key.flac", "IDS_BTN_OK", "IDS_BTN_CANCEL", "IDS_LBL_LYRICS"));
  open();
  EXPECT_EQ(panelValue(1), "IDS_LBL_LYRICS");
  EXPECT_EQ(panelValue(2), "IDS_BTN_CANCEL");
  EXPECT_EQ(panelValue(3), "IDS_BTN_OK");
  EXPECT_EQ(ticker("oSongTitleLbl"), "IDS_BTN_OK");
}

TEST_F(HostileTags, MegabyteTagsAreCutAtACharacterBoundary) {
  // Two-byte characters after one ASCII byte: a cut by bytes alone would split one.
  const std::string huge = std::string("x").append([] {
    std::string s;
    for (int i = 0; i < (1 << 19); ++i) s += "\xC3\xA9";
    return s;
  }());
  play(taggedSong("long.flac", huge, huge, huge));
  open();
  const QString expectedStart = QString::fromUtf8("x\u00e9\u00e9\u00e9");
  for (const QString& shown : {ticker("oSongTitleLbl"), ticker("oAlbumTitleLbl"), ticker("oBreadCrumbsLbl"),
                               panelValue(1), panelValue(2), panelValue(3)}) {
    EXPECT_LE(size_t(shown.toUtf8().size()), 2 * nowplaying::kMaxShownTextBytes + 8);
    EXPECT_GE(size_t(shown.toUtf8().size()), nowplaying::kMaxShownTextBytes / 2) << "cut, not dropped";
    EXPECT_FALSE(shown.contains(QChar::ReplacementCharacter)) << "a character split in two";
  }
  EXPECT_TRUE(ticker("oSongTitleLbl").startsWith(expectedStart));
  EXPECT_TRUE(panelValue(3).startsWith(expectedStart));
  // Short texts are untouched, and a cut text ends on a whole character.
  EXPECT_EQ(nowplaying::shownText("Tide"), "Tide");
  const std::string cut = nowplaying::shownText(huge);
  EXPECT_LE(cut.size(), nowplaying::kMaxShownTextBytes);
  EXPECT_EQ(QString::fromStdString(cut).toStdString(), cut);
}

TEST_F(HostileTags, ATenThousandLineLyricIsLaidOutOncePerWidth) {
  // Each layout of such a lyric takes tens of milliseconds; the panel is fed half a dozen
  // values on every track change and the screen's opening.
  std::string lyrics;
  for (int i = 0; i < 10000; ++i) lyrics += "line " + std::to_string(i) + " of a very long song\n";
  auto row = std::make_shared<SongItemData>();
  row->path = "long.flac";
  row->title = "Long";
  row->lyrics = lyrics;
  play(std::make_shared<DocumentItem>(row));
  PlayMusicInfoView panel(*controller.manager);
  panel.resize(300, 300);
  panel.setMediaItem(album[0]);
  const uint64_t laidOut = panel.lyricsLayoutCount();
  const int height = panel.lyricsRowHeight();
  EXPECT_GT(height, 10000 * 10);
  panel.setOutputSamplingRate(96000);
  panel.setBitCount(24);
  panel.setInputSamplingRate(96000);
  panel.setAudioFormatType(1);
  panel.setDeviceName("HD-DAC1");
  panel.setMediaItem(album[0]);
  EXPECT_EQ(panel.lyricsLayoutCount(), laidOut) << "the same text at the same width";
  panel.resize(200, 300);
  EXPECT_GT(panel.lyricsRowHeight(), height) << "narrower: more lines";
  panel.setBitCount(16);
  EXPECT_EQ(panel.lyricsLayoutCount(), laidOut + 1) << "laid out again for the new width only";
}
