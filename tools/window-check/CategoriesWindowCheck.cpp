// categories-window: every category of the library tab opened with real pointer events (XTest)
// in a real window, on both library sources, and a song of one of them heard whole. A fresh
// home holds a small tagged library in Documents (two albums, one a compilation; genres,
// composers, a hi-res file among standard ones) and another in ~/Music; the program starts as
// main() does. One imported song is marked a favourite through its song menu; then from the
// library tab's category list each category is clicked open (folders, an empty Inbox among them,
// favourites, recently added, artists, genres, formats, sampling rates, composers, compilations
// on the imported library; artists, genres, composers, compilations on the Music folder) and its
// screen must list the groups the files make, read from the list's rows. The favourite is played
// from the favourites list into an ALSA "file" PCM: the capture must be its file decoded.
//   categories-window [--out DIR]      (run under X: ctest runs it with xvfb-run at 1600 x 1000)
// Exit status 0 when every step holds, 77 when the X server offers no XTest.

#include <spawn.h>
#include <sys/wait.h>

#include <QStandardPaths>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "UserSteps.h"
#include "app/MainWindow.h"
#include "library/model/BaseMediaItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "screens/cells/MediaCellData.h"
#include "screens/dialogs/EditSongDialogView.h"
#include "screens/library/CategoryListRules.h"
#include "screens/library/FolderCellRenderer.h"
#include "screens/library/OvMusicListViewController.h"
#include "screens/library/TitleInfoCell.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/stores/Strings.h"

namespace {

constexpr uint32_t kRateHz = 44100;
constexpr const char* kPcmName = "categoriescapture";
constexpr const char* kWho = "categories-window";
constexpr int kSkip = 77;

struct Song {
  const char* folder;
  const char* file;
  const char* title;
  const char* artist;
  const char* albumArtist;
  const char* album;
  const char* genre;
  const char* composer;
  bool compilation;
  uint32_t rateHz;
  unsigned bits;
  uint32_t frames;
};

// The imported library: one album of one artist with a hi-res song, and a compilation (AAC).
constexpr Song kImported[] = {
    {"Harbour Songs", "01 Amber Tone.flac", "Amber Tone", "Northgate", "Northgate", "Harbour Songs", "Ambient", "Ivo Lentz",
     false, 44100, 16, 66161},
    {"Harbour Songs", "02 Birch Tone.flac", "Birch Tone", "Northgate", "Northgate", "Harbour Songs", "Ambient", "Ivo Lentz",
     false, 96000, 24, 24000},
    {"Sea Mix", "01 Cedar Tone.m4a", "Cedar Tone", "Lumen", "Various Artists", "Sea Mix", "Jazz", "Mara Quist", true,
     48000, 16, 12000},
    {"Sea Mix", "02 Dune Tone.m4a", "Dune Tone", "Orrin Vale", "Various Artists", "Sea Mix", "Jazz", "Mara Quist", true,
     44100, 16, 11025},
};
// The Music folder: an album and a compilation (AAC) of other names.
constexpr Song kMusic[] = {
    {"Quiet Harbour", "01.flac", "Morning Tide", "Ferro", "Ferro", "Quiet Harbour", "Folk", "Ada Brenn", false, 44100, 16,
     11025},
    {"Night Mix", "01.m4a", "Lantern Song", "Pell", "Various Artists", "Night Mix", "Folk", "Ada Brenn", true, 44100, 16,
     11025},
    {"Night Mix", "02.m4a", "Ember Song", "Quill", "Various Artists", "Night Mix", "Blues", "Ada Brenn", true, 44100, 16,
     11025},
};
// The song marked a favourite and played.
constexpr int kFavorite = 0;

int fail(const std::string& what) { return windowcheck::fail(kWho, what); }

// A tone; neither channel starts at zero, so its first frame is not taken for the device's
// leading silence.
bool writeSong(const std::filesystem::path& path, const Song& song, int track) {
  windowcheck::FlacComments comments = {
      {"TITLE", song.title}, {"ARTIST", song.artist},     {"ALBUMARTIST", song.albumArtist},   {"ALBUM", song.album},
      {"GENRE", song.genre}, {"COMPOSER", song.composer}, {"TRACKNUMBER", std::to_string(track)}};
  if (song.compilation) comments.emplace_back("COMPILATION", "1");
  const int shift = int(song.bits) - 16;
  return windowcheck::writeFlac(path, comments, song.rateHz, song.bits, song.frames, [&](uint32_t frame, int channel) {
    return windowcheck::toneSample(220.0 + 110.0 * track, song.rateHz, frame, channel) * (1 << shift);
  });
}

// A compilation's song as AAC in MP4: the library reads the compilation mark from ID3 and MP4
// tags only, and ffmpeg writes ID3's as a user text frame, not as the frame taggers write.
bool writeM4a(const std::filesystem::path& path, const Song& song, int track) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                   "sine=frequency=" + std::to_string(220 + 110 * track) +
                                       ":duration=0.5:sample_rate=" + std::to_string(song.rateHz),
                                   "-ac", "2", "-c:a", "aac"};
  const std::pair<const char*, const char*> tags[] = {{"title", song.title},        {"artist", song.artist},
                                                      {"album_artist", song.albumArtist}, {"album", song.album},
                                                      {"genre", song.genre},        {"composer", song.composer},
                                                      {"compilation", "1"}};
  for (const auto& [name, value] : tags) {
    args.emplace_back("-metadata");
    args.push_back(std::string(name) + "=" + value);
  }
  args.emplace_back("-metadata");
  args.push_back("track=" + std::to_string(track));
  args.push_back(path.string());
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool writeLibrary(const std::filesystem::path& root, const Song* songs, size_t count) {
  for (size_t k = 0; k < count; ++k) {
    const auto folder = root / songs[k].folder;
    std::filesystem::create_directories(folder);
    const int track = songs[k].file[0] == '0' ? songs[k].file[1] - '0' : int(k + 1);
    const bool written = songs[k].compilation ? writeM4a(folder / songs[k].file, songs[k], track)
                                              : writeSong(folder / songs[k].file, songs[k], track);
    if (!written) return false;
  }
  return true;
}

using windowcheck::Hands;
using windowcheck::waitFor;

QString q(const char* text) { return QString::fromUtf8(text); }

// What each row of a list names, in order, the option rows (search, shuffle) left out: a
// group's title and, for the format and sampling-rate groups, also its mark and song count; a
// folder's name; an album's or a song's title.
std::vector<QString> rowTexts(shell::OvTableViewController& list) {
  std::vector<QString> texts;
  for (int section = 0; section < list.numberOfSections(); ++section)
    for (int row = 0; row < list.numberOfRows(section); ++row) {
      const QVariant cell = list.cellData({section, row});
      if (cell.canConvert<screens::TitleInfoCellData>()) {
        const auto data = cell.value<screens::TitleInfoCellData>();
        texts.push_back(data.iconName.isEmpty() ? data.title
                                                : data.title + QStringLiteral(" | ") + data.iconName + QStringLiteral(" | ") + data.info);
      } else if (cell.canConvert<screens::FolderCellData>()) {
        texts.push_back(QStringLiteral("folder ") + cell.value<screens::FolderCellData>().name);
      } else if (cell.canConvert<mediacell::AlbumCellData>()) {
        const auto item = cell.value<mediacell::AlbumCellData>().item;
        texts.push_back(item ? QString::fromStdString(item->albumTitle().value_or("")) : QString());
      } else if (cell.canConvert<mediacell::SongCellData>()) {
        const auto item = cell.value<mediacell::SongCellData>().item;
        texts.push_back(item ? QString::fromStdString(item->title().value_or("")) : QString());
      }
    }
  return texts;
}

std::string joined(const std::vector<QString>& texts) {
  QStringList list(texts.begin(), texts.end());
  return list.join(QStringLiteral(", ")).toStdString();
}

struct Category {
  int64_t source;
  int64_t feature;
  ViewType opens;
  std::vector<QString> rows;  // sorted
  const char* picture;
};

}  // namespace

int main(int argc, char* argv[]) {
  const QString out = windowcheck::outFolder(argc, argv);
  if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
    std::fprintf(stderr, "%s: SKIPPED: no ffmpeg to make the compilations' AAC files\n", kWho);
    return kSkip;
  }
  const windowcheck::FreshHome home;
  if (!home.ok()) return fail("no temporary folder");
  if (!writeLibrary(home.documents(), kImported, std::size(kImported)) || !writeLibrary(home.music(), kMusic, std::size(kMusic)))
    return fail("cannot write the songs");
  // The waiting room of handed-over files, empty: the folders list it like the user's own.
  std::error_code inboxError;
  if (!std::filesystem::create_directories(home.documents() / "Inbox", inboxError)) return fail("cannot make the Inbox");
  const Song& favorite = kImported[kFavorite];
  auto decoded = windowcheck::decodeFlac(home.documents() / favorite.folder / favorite.file);
  if (!decoded || decoded->size() != 2 * size_t(favorite.frames)) return fail("cannot decode the favourite's file");
  const std::vector<std::vector<int32_t>> expected{std::move(*decoded)};
  // Read at half the real rate, so that a sanitized build on a busy machine stays ahead of it.
  windowcheck::CaptureDevice device(home.root(), kPcmName, 8, kRateHz / 2.0);
  if (!device.ok()) return fail("cannot open the capture pipe");

  windowcheck::Program program(argc, argv, windowcheck::Program::Screens::Library);
  Hands hands;
  if (!hands.ok()) return windowcheck::skipWithoutXTest(kWho);
  windowcheck::ListPlayer lists(program, kPcmName, kRateHz);
  MusicPlayManager& player = lists.player();

  // What each category must list, from the files' tags (sorted).
  const QString hiRes = QStringLiteral(" | sound_highreso | "), standard = QStringLiteral(" | sound_low | ");
  const QString other = ui::Strings::ids("IDS_SAMPLINGRATE_OTHRER");
  const std::vector<Category> categories = {
      {DeviceTypeDocument, FeatureTypeDirectory, ViewTypeDirectory, {q("folder Harbour Songs"), q("folder Inbox"), q("folder Sea Mix")}, "folders"},
      {DeviceTypeDocument, FeatureTypeFavorite, ViewTypeFavorite, {q(favorite.title)}, "favourites"},
      {DeviceTypeDocument, FeatureTypeRecentlyAdded, ViewTypeRecentlyAdded,
       {q("Amber Tone"), q("Birch Tone"), q("Cedar Tone"), q("Dune Tone")}, "recently-added"},
      {DeviceTypeDocument, FeatureTypeArtist, ViewTypeArtist, {q("Northgate"), q("Various Artists")}, "artists"},
      {DeviceTypeDocument, FeatureTypeGenre, ViewTypeGenre, {q("Ambient"), q("Jazz")}, "genres"},
      {DeviceTypeDocument, FeatureTypeFormat, ViewTypeFormat,
       {q("AAC") + standard + screens::songUnitText(2), q("FLAC") + hiRes + screens::songUnitText(1),
        q("FLAC") + standard + screens::songUnitText(1)},
       "formats"},
      {DeviceTypeDocument, FeatureTypeSampling, ViewTypeSampling,
       {q("24bit/96kHz") + hiRes + screens::songUnitText(1), other + standard + screens::songUnitText(3)},
       "sampling-rates"},
      {DeviceTypeDocument, FeatureTypeComposer, ViewTypeComposer, {q("Ivo Lentz"), q("Mara Quist")}, "composers"},
      {DeviceTypeDocument, FeatureTypeCompilation, ViewTypeCompilation, {q("Sea Mix")}, "compilations"},
      {DeviceTypeiTunes, FeatureTypeArtist, ViewTypeArtist, {q("Ferro"), q("Various Artists")}, "music-artists"},
      {DeviceTypeiTunes, FeatureTypeGenre, ViewTypeGenre, {q("Blues"), q("Folk")}, "music-genres"},
      {DeviceTypeiTunes, FeatureTypeComposer, ViewTypeComposer, {q("Ada Brenn")}, "music-composers"},
      {DeviceTypeiTunes, FeatureTypeCompilation, ViewTypeCompilation, {q("Night Mix")}, "music-compilations"},
  };
  {
    MainWindow* window = program.launch();
    if (!window) return fail("the program did not show its window");
    if (!waitFor([] { return shell::deviceTypeHasSongs(DeviceTypeDocument) && shell::deviceTypeHasSongs(DeviceTypeiTunes); }))
      return fail("the songs of both sources were never indexed");

    // The favourite, marked through its song menu in the song list.
    auto* songs = windowcheck::openCategory<screens::OvMusicListViewController>(
        hands, *window, DeviceTypeDocument, FeatureTypeMusicList,
        [](auto* l) { return l->viewType() == ViewTypeMusicList && rowTexts(*l).size() == std::size(kImported); }, kWho);
    if (!songs) return fail("the imported song list does not list the songs");
    const std::vector<QString> titles = rowTexts(*songs);
    const auto at = std::find(titles.begin(), titles.end(), q(favorite.title));
    std::optional<ui::IndexPath> row;
    for (int section = 0, n = 0; section < songs->numberOfSections() && !row; ++section)
      for (int r = 0; r < songs->numberOfRows(section) && !row; ++r)
        if (songs->cellData({section, r}).canConvert<mediacell::SongCellData>() && n++ == int(at - titles.begin()))
          row = ui::IndexPath{section, r};
    // The right-click shows the song's own menu at once.
    if (!row || !windowcheck::chooseFromRowMenu(hands, songs, *row,
                                                windowcheck::plain(ui::Strings::ids("IDS_LBL_ADD_FAVORITE"))))
      return fail("the song's row menu offers no favourite");

    for (const Category& category : categories) {
      std::vector<QString> shown;
      auto* list = windowcheck::openCategory(
          hands, *window, category.source, category.feature,
          [&](shell::OvTableViewController* l) {
            shown = rowTexts(*l);
            // The groups, whatever their order: several songs added in one second have none.
            std::sort(shown.begin(), shown.end());
            return l->viewType() == category.opens && shown == category.rows;
          },
          kWho);
      windowcheck::screenshot(out, category.picture);
      if (!list) {
        std::fprintf(stderr, "%s: %s shows: %s\n", kWho, category.picture, joined(shown).c_str());
        return fail(std::string("the category ") + category.picture + " does not list its groups");
      }
      std::printf("%s: %s\n", category.picture, joined(shown).c_str());
    }

    // The favourite played from its list, as the user clicks it.
    const std::string played = windowcheck::playAndHear(
        *window, player, device, favorite.title, expected,
        [&]() -> std::string {
          auto* favorites = windowcheck::openCategory(
              hands, *window, DeviceTypeDocument, FeatureTypeFavorite,
              [](shell::OvTableViewController* l) { return l->viewType() == ViewTypeFavorite && rowTexts(*l).size() == 1; },
              kWho);
          if (!favorites) return "the favourites list is not shown";
          for (int section = 0; section < favorites->numberOfSections(); ++section)
            for (int r = 0; r < favorites->numberOfRows(section); ++r)
              if (favorites->cellData({section, r}).canConvert<mediacell::SongCellData>())
                return windowcheck::clickRow(hands, favorites, {section, r}) ? "" : "the favourite could not be clicked";
          return "the favourites list has no song row";
        },
        kWho);
    if (!played.empty()) return fail(played);
    std::printf("%s: its %u frames played as the file holds them\n", favorite.title, favorite.frames);
    player.stop();
  }
  std::printf("%s: OK\n", kWho);
  return 0;
}
