// An empty Music-folder list whose folder (or a folder below it) could not be read says so in
// words, in English and Japanese, instead of "No songs"; once the library reports the folder
// readable and changed, the list's words follow without reopening it. Other sources keep
// "No songs".
#include <gtest/gtest.h>

#include <QLabel>
#include <filesystem>
#include <memory>

#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/LocalizedString.h"
#include "platform/NotificationCenter.h"
#include "shell/ShellTestSupport.h"
#include "shell/container/TabContentsNavigationController.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "support/TestSupport.h"
#include "ui/stores/Strings.h"

namespace fs = std::filesystem;

namespace {

class MusicFolderUnreadableText : public testing::Test {
 protected:
  MusicFolderUnreadableText() {
    MusicFolderLibraryConfig config;
    config.musicFolder = testsupport::makeTempDir("Music");
    config.databaseFolder = testsupport::makeTempDir("index");
    library = std::make_unique<MusicFolderLibrary>(config);
    source = std::make_shared<iTunesLibrarySource>();
    source->database = &library->database();
    source->musicFolder = "/home/ann/Music";
    source->unreadableFolders = [this] { return unreadable; };
    shell::registerMediaQueryMaker(0, [this] { return std::make_unique<iTunesMediaQuery>(source); });
  }
  ~MusicFolderUnreadableText() override {
    stack.reset();
    shelltest::drain();
    shell::registerMediaQueryMaker(0, {});
    platform::setPreferredLanguage("");
  }
  // A list of the given source at the root of a tab stack, shown.
  shell::OvTableViewController* show(int64_t deviceType) {
    auto* list = new shell::OvTableViewController;
    list->setDeviceType(deviceType);
    stack = std::make_unique<shell::TabContentsNavigationController>(list);
    stack->resize(360, 600);
    stack->show();
    list->beginAppearanceTransition(true, false);
    list->endAppearanceTransition();
    shelltest::drain();
    return list;
  }

  std::unique_ptr<MusicFolderLibrary> library;
  std::shared_ptr<iTunesLibrarySource> source;
  std::vector<std::string> unreadable;
  std::unique_ptr<shell::TabContentsNavigationController> stack;
};

TEST_F(MusicFolderUnreadableText, TheEmptyListNamesTheFolderThatCannotBeReadInEachLanguage) {
  struct Case {
    const char* language;
    std::vector<std::string> unreadable;
    const char* key;
    const char* named;  // what the words name
  };
  const Case cases[] = {
      {"en", {"/home/ann/Music"}, "IDS_LBL_MUSICFOLDER_UNREADABLE", "/home/ann/Music"},
      {"ja", {"/home/ann/Music"}, "IDS_LBL_MUSICFOLDER_UNREADABLE", "/home/ann/Music"},
      {"en", {"/home/ann/Music/Jazz/Live", "/home/ann/Music/Rock"}, "IDS_LBL_MUSICFOLDER_PART_UNREADABLE", "Jazz/Live"},
      {"ja", {"/home/ann/Music/Jazz"}, "IDS_LBL_MUSICFOLDER_PART_UNREADABLE", "Jazz"},
      {"en", {}, "IDS_LBL_MUSICLIST_EMPTY", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.language) + " " + c.key);
    platform::setPreferredLanguage(c.language);
    unreadable = c.unreadable;
    auto* list = show(0);
    ASSERT_TRUE(list->emptyLabel()->isVisible());
    const QString text = list->emptyLabel()->text();
    if (c.named) {
      EXPECT_EQ(text, ui::Strings::formatIds(c.key, {QString::fromUtf8(c.named)}));
      EXPECT_NE(text, ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
      EXPECT_NE(platform::localizedString(c.key), c.key) << "the words exist";
      EXPECT_TRUE(text.contains(QString::fromUtf8(c.named)));
    } else {
      EXPECT_EQ(text, ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
    }
  }
}

TEST_F(MusicFolderUnreadableText, TheWordsFollowTheLibraryWithoutReopeningTheList) {
  platform::setPreferredLanguage("en");
  unreadable = {"/home/ann/Music"};
  auto* list = show(0);
  EXPECT_EQ(list->emptyLabel()->text(),
            ui::Strings::formatIds("IDS_LBL_MUSICFOLDER_UNREADABLE", {QStringLiteral("/home/ann/Music")}));
  // The folder became readable (still empty): the library's change is relayed to the lists.
  unreadable.clear();
  platform::NotificationCenter::defaultCenter().post("iTunesMediaDidChangeNotification");
  shelltest::drain();
  EXPECT_EQ(list->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  // And unreadable again.
  unreadable = {"/home/ann/Music/Jazz"};
  platform::NotificationCenter::defaultCenter().post("iTunesMediaDidChangeNotification");
  shelltest::drain();
  EXPECT_EQ(list->emptyLabel()->text(),
            ui::Strings::formatIds("IDS_LBL_MUSICFOLDER_PART_UNREADABLE", {QStringLiteral("Jazz")}));

  // The imported files' list never speaks of the Music folder.
  auto* imported = show(1);
  EXPECT_EQ(imported->emptyLabel()->text(), ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
}

}  // namespace
