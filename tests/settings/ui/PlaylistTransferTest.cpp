// Playlist export and import from the settings list over a small library: every playlist
// written as a file and read back gives the same playlists and members (compared by SQL);
// the files taken are those whose names end in "m3u", as written; files that cannot be imported
// are named with their reason in the result and change nothing.
#include <QLabel>
#include <fstream>

#include "library/TablesTestSupport.h"
#include "library/playlist/PlaylistEditManager.h"
#include "settings/ui/SettingsListTestSupport.h"
#include "settings/ui/combined/OvUIUXSettingViewController.h"
#include "shell/ShellServices.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/stores/Strings.h"

using namespace settingsui;
using Screen = OvUIUXSettingViewController;

namespace {

class PlaylistTransfer : public librarytest::TablesTest {
 protected:
  static constexpr const char* kA = "/Music/Apple.flac";
  static constexpr const char* kB = "/Música/Ñandú Live/02 Über Track.flac";
  static constexpr const char* kC = "/#1 Hits/three words.flac";

  void SetUp() override {
    TablesTest::SetUp();
    addTrack({.path = kA, .title = "Apple", .durationMs = 100900});
    addTrack({.path = kB, .title = "Über", .durationMs = 200000});
    addTrack({.path = kC, .title = "three", .durationMs = 300000});
    editor = std::make_unique<PlaylistEditManager>(*playlists, *members, *songs);
    editor->setReloadDocumentForImport([this](std::function<void()> done) {
      ++reloadsBeforeImport;
      done();
    });
    services = PlaylistFlowServices{editor.get()};
    installPlaylistFlowServices(&services);
    shell::ShellServices::install(&shellServices);
    window.resize(375, 667);
    DialogBaseView::setHostWindow(&window);
    screen = std::make_unique<Screen>();
    screen->loadViewIfNeeded();
  }
  void TearDown() override {
    for (auto* d : window.findChildren<DialogBaseView*>()) d->dismissWithAnimated(false);
    screen.reset();
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    shell::ShellServices::install(nullptr);
    installPlaylistFlowServices(nullptr);
    TablesTest::TearDown();
  }

  std::filesystem::path documents() const { return db->userDBPath().parent_path(); }
  int64_t makePlaylist(const std::string& name, const std::vector<std::string>& paths) {
    PlaylistItemData playlist;
    playlist.name = name;
    playlist.strage_device = "Desk";
    const int64_t id = playlists->addPlaylistData(playlist);
    EXPECT_GT(id, 0);
    // Members as the editor writes them: the song's duration.
    for (const auto& path : paths)
      EXPECT_GT(members->addPlaylistMemberDataWithPath(path, 1, songs->selectSongDataFromPathForImport(path)->duration, id), 0);
    return id;
  }
  // Every playlist by name with its members in order, as stored.
  std::vector<std::vector<std::string>> stored() {
    return query(
        "SELECT p.name, group_concat(m.path || '|' || m.storage_type || '|' || m.duration, ';') FROM tblPlaylist p "
        "LEFT JOIN (SELECT * FROM tblPlaylistMember ORDER BY id) m ON m.playlist_id = p.id GROUP BY p.id ORDER BY p.name");
  }
  void write(const std::string& name, const std::string& bytes) {
    std::ofstream out(documents() / name, std::ios::binary);
    out << bytes;
  }
  std::vector<OKCancelDialogView*> shown() {
    ui::settle();
    std::vector<OKCancelDialogView*> list;
    for (auto* d : window.findChildren<OKCancelDialogView*>())
      if (!d->isDisimised()) list.push_back(d);
    return list;
  }
  // Taps the row, confirms and answers the result dialog's message.
  QString run(int64_t row) {
    screen->didSelectRow(*screen->indexPathFromSettingRow(row));
    auto asks = shown();
    EXPECT_EQ(asks.size(), 1u);
    if (asks.size() != 1) return {};
    asks[0]->deleteAction();
    auto results = shown();
    EXPECT_EQ(results.size(), 1u);
    EXPECT_EQ(screen->transferProgressDialog(), nullptr);
    if (results.size() != 1) return {};
    const QString message = results[0]->oMessageLbl()->text();
    results[0]->deleteAction();
    ui::settle();
    return message;
  }

  struct Reloads : shell::ShellServices {
    void reloadDocumentLibrary() override { ++count; }
    int count = 0;
  } shellServices;
  std::unique_ptr<PlaylistEditManager> editor;
  PlaylistFlowServices services;
  int reloadsBeforeImport = 0;
  QWidget window;
  std::unique_ptr<Screen> screen;
};

TEST_F(PlaylistTransfer, ExportThenImportRoundTripsEveryPlaylist) {
  makePlaylist("Road Trip", {kB, kA, kC});
  makePlaylist("Über Mix", {kC});
  makePlaylist("Empty", {});
  const auto before = stored();
  ASSERT_EQ(before.size(), 3u);

  EXPECT_EQ(run(Screen::kRowPlaylistExport), ui::Strings::formatIds("IDS_LBL_EXPORT_COMPLETE", {"3"}));
  for (const char* file : {"Road Trip.m3u", "Über Mix.m3u", "Empty.m3u"})
    EXPECT_TRUE(std::filesystem::exists(documents() / file)) << file;

  // Emptied and deleted meanwhile: the files bring them back as they were.
  ASSERT_TRUE(members->rewritePlaylistMemberData(playlists->selectPlaylistDataWithName("Road Trip")->itemID, {}));
  ASSERT_TRUE(editor->deletePlayListWithID(playlists->selectPlaylistDataWithName("Über Mix")->itemID));
  ASSERT_NE(stored(), before);

  EXPECT_EQ(run(Screen::kRowPlaylistImport), ui::Strings::formatIds("IDS_LBL_IMPORT_COMPLETE", {"3"}));
  EXPECT_EQ(stored(), before);
  EXPECT_EQ(reloadsBeforeImport, 1);
  EXPECT_EQ(shellServices.count, 1);  // the library is reloaded once the result shows

  // Nothing to export still reports.
  for (const auto& row : query("SELECT id FROM tblPlaylist")) editor->deletePlayListWithID(std::stoll(row[0]));
  EXPECT_EQ(run(Screen::kRowPlaylistExport), ui::Strings::formatIds("IDS_LBL_EXPORT_COMPLETE", {"0"}));
}

TEST_F(PlaylistTransfer, BadFilesAreNamedWithTheirReasonAndChangeNothing) {
  makePlaylist("Road Trip", {kB, kA});
  EXPECT_EQ(run(Screen::kRowPlaylistExport), ui::Strings::formatIds("IDS_LBL_EXPORT_COMPLETE", {"1"}));
  const auto before = stored();

  struct Bad {
    const char* file;
    std::string bytes;
    const char* reasonKey;
  } bad[] = {
      {"a-binary.m3u", std::string("#PLAYLIST:Road Trip\n\0\x01\x02", 23), "IDS_LBL_IMPORT_ERROR_NOT_TEXT"},
      {"b-no-name.m3u", "Music/Apple.flac\n", "IDS_LBL_IMPORT_ERROR_NO_NAME"},
      {"c-bad-name.m3u", "#PLAYLIST:Road \xff\xfe Trip\nMusic/Apple.flac\n", "IDS_LBL_IMPORT_ERROR_NAME"},
  };
  for (const Bad& b : bad) write(b.file, b.bytes);
  // One more file of a playlist that only names missing songs: taken, its members skipped.
  write("d-missing.m3u", "#PLAYLIST:Ghosts\nMusic/Nowhere.flac\n");

  const QString message = run(Screen::kRowPlaylistImport);
  EXPECT_TRUE(message.startsWith(ui::Strings::formatIds("IDS_LBL_IMPORT_COMPLETE", {"2"}) + "\n\n" +
                                 ui::Strings::ids("IDS_LBL_IMPORT_SKIP") + "\n\n" +
                                 ui::Strings::formatIds("IDS_LBL_IMPORT_FAILED", {"3"})))
      << message.toStdString();
  for (const Bad& b : bad)
    EXPECT_TRUE(message.contains(QStringLiteral("\n%1: %2").arg(b.file, ui::Strings::ids(b.reasonKey))))
        << b.file << "\n" << message.toStdString();
  // Road Trip is as it was; the missing songs' playlist exists without members.
  auto after = stored();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(after[1], before[0]);
  EXPECT_EQ(after[0][0], "Ghosts");
}

// The row's import walks Documents by the editor's rules: a name ending in "m3u" without a dot
// is a playlist file, capitals are not; folders are passed over.
TEST_F(PlaylistTransfer, TheRowImportsFilesWhoseNamesEndInM3U) {
  makePlaylist("Road Trip", {kB, kA});
  const auto before = stored();
  write("xm3u", "#PLAYLIST:No Dot\nMusic/Apple.flac\n");
  write("Loud.M3U", "#PLAYLIST:Capitals\nMusic/Apple.flac\n");
  write("nameless.m3u", "Music/Apple.flac\n");
  std::filesystem::create_symlink(documents() / "gone.flac", documents() / "gone.m3u");
  std::filesystem::create_directory(documents() / "folder.m3u");

  const QString message = run(Screen::kRowPlaylistImport);
  const QString head = ui::Strings::formatIds("IDS_LBL_IMPORT_COMPLETE", {"1"}) + "\n\n" +
                       ui::Strings::formatIds("IDS_LBL_IMPORT_FAILED", {"2"});
  EXPECT_TRUE(message.startsWith(head)) << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("\ngone.m3u: %1").arg(ui::Strings::ids("IDS_LBL_IMPORT_ERROR_IO"))))
      << message.toStdString();
  EXPECT_TRUE(message.contains(QStringLiteral("\nnameless.m3u: %1").arg(ui::Strings::ids("IDS_LBL_IMPORT_ERROR_NO_NAME"))))
      << message.toStdString();
  EXPECT_FALSE(message.contains(QStringLiteral("Loud.M3U")));
  EXPECT_FALSE(message.contains(QStringLiteral("folder.m3u")));
  EXPECT_EQ(reloadsBeforeImport, 1);
  auto after = stored();
  ASSERT_EQ(after.size(), 2u) << "Road Trip and No Dot";
  EXPECT_EQ(after[0][0], "No Dot");
  EXPECT_EQ(after[0][1], std::string(kA) + "|1|100");
  EXPECT_EQ(after[1], before[0]);
}

TEST(PlaylistImportMessage, ListsAtMostAFewFailuresAndCountsTheRest) {
  PlaylistFilesImportResult result;
  result.imported = 1;
  for (int i = 0; i < 7; ++i)
    result.failures.push_back({"f" + std::to_string(i) + ".m3u", platform::Error{"M3UPlaylist", 4, "", {}}});
  const QString message = Screen::importResultMessage(result);
  EXPECT_EQ(message.count('\n'), 2 + int(Screen::kListedImportFailures) + 1);
  EXPECT_TRUE(message.contains(ui::Strings::formatIds("IDS_LBL_IMPORT_FAILED", {"7"})));
  EXPECT_TRUE(message.endsWith(QStringLiteral("…")));
  EXPECT_FALSE(message.contains(ui::Strings::ids("IDS_LBL_IMPORT_SKIP")));
}

}  // namespace
