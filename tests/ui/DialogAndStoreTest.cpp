/*
 * Checks the dialogs, alerts and action sheets, and the stores that supply texts, images and
 * colours. Dialogs appear through work queued on the main queue, so a test shows one, drains the
 * queue and only then inspects it; after a dismissal it finishes the animations and drains again
 * before looking for the release. Lifetimes are watched through QPointer and weak_ptr, which turn
 * empty when the object goes. The store tests need no window, but some change state shared by the
 * whole process, such as the language, the dark flag or the resources folder, and put it back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QPointer>
#include <QAction>
#include <QMenu>
#include <QImage>
#include <QKeySequence>
#include <QPushButton>
#include <filesystem>
#include <memory>
#include <vector>

#include "support/ScopedEnv.h"
#include "support/TestSupport.h"
#include "UiTestSupport.h"
#include "platform/LocalizedString.h"
#include "ui/dialogs/ActionSheet.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/Anim.h"
#include "ui/stores/ColorStore.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace {

struct DialogFixture : ::testing::Test {
  void SetUp() override {
    window.reset(uitest::makeWindow(320, 480));
    // The host belongs to the class and not to a dialog, so it has to be set before a test shows
    // its first one.
    DialogBaseView::setHostWindow(window.get());
  }
  void TearDown() override {
    // The animations are finished first, so that whatever their end queues is run by the drain
    // that follows. The window is destroyed only after this, with the fixture.
    ui::Anim::finishAll();
    uitest::drain();
  }
  std::unique_ptr<QWidget> window;
};

}  // namespace

TEST_F(DialogFixture, ShowingWaitsForTheMainQueueAndAnEarlyDismissKeepsItAway) {
  QPointer<DialogBaseView> shown = new DialogBaseView(200);
  shown->showWithAnimated(false);
  EXPECT_FALSE(shown->isVisible()) << "inserted only when the main queue runs";
  QPointer<DialogBaseView> early = new DialogBaseView(200);
  early->showWithAnimated(true);
  // Both calls come before the queue runs, so the queued insertion has to find out that the dialog
  // was already dismissed.
  early->dismissWithAnimated(true);
  uitest::drain();
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(shown->geometry(), window->rect());
  EXPECT_TRUE(early.isNull()) << "dismissed in the same turn: never shown, and released";

  bool handled = false;
  shown->setClickButtonHandler([&](DialogBaseView&, int64_t) { handled = true; });
  shown->dismissWithAnimated(true);
  ui::Anim::finishAll();
  uitest::drain();
  EXPECT_TRUE(shown.isNull());
  EXPECT_FALSE(handled) << "dismissing never calls the handler";
}

TEST_F(DialogFixture, PanelStaysFortyShorterThanTheWindowAndRegainsItsHeight) {
  struct Case { int designed, windowHeight, expected; };
  // The expected height is the smaller of the designed one and the window's less 40: 600 in a
  // window of 480 gives 440, in one of 800 it stays 600. The last two cases sit on the edge, where
  // 440 just fits and 441 loses one.
  for (Case c : {Case{600, 480, 440}, Case{600, 800, 600}, Case{440, 480, 440}, Case{441, 480, 440}}) {
    window->resize(320, c.windowHeight);
    auto* dialog = new DialogBaseView(c.designed);
    dialog->showWithAnimated(false);
    uitest::drain();
    EXPECT_EQ(dialog->panelHeight(), c.expected) << c.designed << " in " << c.windowHeight;
    dialog->dismissWithAnimated(false);
  }
  auto* dialog = new DialogBaseView(600);
  dialog->showWithAnimated(false);
  uitest::drain();
  window->resize(320, 480);
  dialog->resize(window->size());
  EXPECT_EQ(dialog->panelHeight(), 440);
  // The height has to be worked out from the designed 600 each time; starting from the 440 of the
  // step before, the panel could never grow back.
  dialog->resize(320, 800);
  EXPECT_EQ(dialog->panelHeight(), 600) << "rotated: the designed height again";
  dialog->dismissWithAnimated(false);
}

TEST_F(DialogFixture, AlertIndexesCancelFirstAndKeepsItselfUntilATap) {
  // With a cancel title the cancel button is 0 and the others start at 1. Without one the cancel
  // index is -1 and the others start at 0, so button 1 is "One" in the first case and "Two" in the
  // second.
  struct Case { QString cancel; QStringList others; int64_t cancelIndex; QStringList titles; };
  for (const Case& c : {Case{"Cancel", {"One", "Two"}, 0, {"Cancel", "One", "Two"}},
                        Case{"", {"One", "Two"}, -1, {"One", "Two"}}}) {
    std::vector<int64_t> taps;
    std::weak_ptr<AlertView> weak;
    {
      // The test's own shared pointer ends with this block; after it the alert lives only if it
      // keeps hold of itself while shown.
      auto alert = std::make_shared<BlocksAlertView>(
          "", "Message", [&](AlertView&, int64_t i) { taps.push_back(i); }, c.cancel, c.others);
      EXPECT_EQ(alert->cancelButtonIndex(), c.cancelIndex);
      EXPECT_EQ(alert->buttonTitles(), c.titles);
      alert->showInViewController(window.get());
      weak = alert;
    }
    uitest::drain();
    ASSERT_FALSE(weak.expired()) << "the shown alert holds itself";
    auto* second = uitest::child<QPushButton>(window.get(), "oAlertBtn1");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->text(), c.titles[1]);
    second->click();
    EXPECT_EQ(taps, std::vector<int64_t>{1});
    // Checked before the animations are finished: the alert goes with the tap, not with the end of
    // its panel's fading.
    EXPECT_TRUE(weak.expired()) << "released after the tap";
    ui::Anim::finishAll();
    uitest::drain();
  }
}

TEST_F(DialogFixture, ActionSheetReportsTheChoiceOrMinusOneOnClose) {
  std::vector<int> answers;
  // After the text, an entry's fields say whether it can be chosen and whether it is destructive;
  // entries that give neither are enabled and plain.
  ui::ActionSheet sheet(QStringLiteral("Output"),
                        {{"Speaker"}, {"USB DAC", false}, {"Network", true, true}},
                        [&](int i) { answers.push_back(i); });
  std::unique_ptr<QMenu> menu(sheet.buildMenu(window.get()));
  QAction* disabled = menu->findChild<QAction*>("oActionSheetItem1");
  ASSERT_NE(disabled, nullptr);
  EXPECT_FALSE(disabled->isEnabled());
  EXPECT_TRUE(menu->findChild<QAction*>("oActionSheetItem2")->font().bold());
  menu->findChild<QAction*>("oActionSheetItem2")->trigger();
  // The menu is never popped up, so its closing is signalled by hand. Draining afterwards gives a
  // queued -1 the chance to arrive, which would show in the answers.
  emit menu->aboutToHide();
  uitest::drain();
  EXPECT_EQ(answers, std::vector<int>{2}) << "the close after a choice adds nothing";

  // Whether a choice was made counts per menu and not per sheet: this second menu reports its own
  // -1 although the first one was answered.
  std::unique_ptr<QMenu> other(sheet.buildMenu(window.get()));
  emit other->aboutToHide();
  uitest::drain();
  EXPECT_EQ(answers, (std::vector<int>{2, -1}));
}

// The destructive entry is drawn in the destructive colour; the others, and a destructive entry
// that is disabled, are not.
TEST_F(DialogFixture, ActionSheetDrawsOnlyItsEnabledDestructiveEntryInTheDestructiveColour) {
  ui::ActionSheet sheet(QStringLiteral("Song"),
                        {{"Play Next"}, {"Delete", true, true}, {"Remove", false, true}, {"Add to Playlist"}},
                        [](int) {});
  std::unique_ptr<QMenu> menu(sheet.buildMenu(window.get()));
  // Lays the menu out without showing it, so that the entries have their rectangles before the
  // picture is taken.
  menu->adjustSize();
  const QImage image = menu->grab().toImage();
  // Counts the pixels in which red leads both green and blue by more than 60. Grey, black and
  // white have equal channels and never count. The entry's rectangle is used directly as picture
  // pixels, which holds at a device pixel ratio of 1.
  auto reddish = [&](QAction* action) {
    const QRect rect = menu->actionGeometry(action);
    int count = 0;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
      for (int x = rect.left(); x <= rect.right(); ++x) {
        const QColor c = image.pixelColor(x, y);
        count += c.red() > c.green() + 60 && c.red() > c.blue() + 60;
      }
    return count;
  };
  // The destructive entry needs only more than 10 such pixels, since the exact number depends on
  // the font; the others must have none at all.
  for (int i = 0; i < 4; ++i) {
    QAction* action = menu->findChild<QAction*>(QStringLiteral("oActionSheetItem%1").arg(i));
    ASSERT_NE(action, nullptr);
    if (i == 1)
      EXPECT_GT(reddish(action), 10) << "the enabled destructive entry";
    else
      EXPECT_EQ(reddish(action), 0) << action->text().toStdString();
  }
}

// A title longer than the entries (a song's name) widens the menu to show it whole, and one
// wider than the window is cut with an ellipsis inside it.
TEST_F(DialogFixture, ActionSheetTitleShowsWholeOrWithAnEllipsisInsideTheWindow) {
  // The long title is 24 characters taken 8 times, 192 in all, which cannot fit the fixture's
  // window of 320 pixels.
  const QString fits = QStringLiteral("Blue Hour over the Quay"), tooLong = QString(fits + QLatin1Char(' ')).repeated(8);
  for (const QString& title : {fits, tooLong}) {
    SCOPED_TRACE(title.toStdString());
    ui::ActionSheet sheet(title, {{"Share"}, {"Cancel"}}, [](int) {});
    std::unique_ptr<QMenu> menu(sheet.buildMenu(window.get()));
    ASSERT_FALSE(menu->actions().isEmpty());
    const QString shown = menu->actions().first()->text();
    const int width = menu->sizeHint().width();
    // Measured with the text as shown, so a shortened title has to fit the menu as well.
    EXPECT_GE(width, menu->fontMetrics().horizontalAdvance(shown)) << "the title runs past the menu";
    EXPECT_LE(width, window->width());
    if (title == fits)
      EXPECT_EQ(shown, title);
    else
      EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  }
}

// Names in menus and button lists show their "&" and never become shortcut mnemonics.
TEST_F(DialogFixture, NamesInListsAreNeverMnemonics) {
  const QString name = QStringLiteral("Lo-Fi & Chill");
  // Qt takes a single "&" as the mark of a shortcut and "&&" as a plain "&", so each "&" in a name
  // has to be doubled. The second name already has two and must come out with four.
  ui::ActionSheet sheet(QString(), {{name}, {QStringLiteral("Rock && Roll")}}, [](int) {});
  std::unique_ptr<QMenu> menu(sheet.buildMenu(window.get()));
  QPointer<SingleSelectDialogView> list =
      SingleSelectDialogView::showWithTitle(QStringLiteral("Playlists"), {name}, [](DialogBaseView&, int64_t) {});
  uitest::drain();
  ASSERT_TRUE(list);
  QString buttonText;
  // The button is found by its tooltip, which carries the name unchanged, because its text is the
  // escaped form under test.
  for (QPushButton* b : list->findChildren<QPushButton*>())
    if (b->toolTip() == name) buttonText = b->text();
  ASSERT_FALSE(buttonText.isEmpty());
  for (const QString& shown : {menu->findChild<QAction*>("oActionSheetItem0")->text(), buttonText}) {
    EXPECT_TRUE(QKeySequence::mnemonic(shown).isEmpty()) << shown.toStdString();
    EXPECT_EQ(QString(shown).replace(QStringLiteral("&&"), QStringLiteral("&")), name);
  }
  EXPECT_EQ(menu->findChild<QAction*>("oActionSheetItem1")->text(), "Rock &&&& Roll");
  list->dismissWithAnimated(false);
}

TEST(Strings, FormatFillsSpecifiersInOnePass) {
  struct Case { const char* format; QStringList args; const char* expected; };
  // Arguments are never scanned again, so "%1" passed as text stays "%1" instead of pulling in the
  // next argument. A specifier without an argument stays as written, and a "%" that starts no
  // specifier is plain text, even in "% s", which printf would read as one.
  const Case cases[] = {
      {"Delete \"%@\"?", {"Live %@ 100%"}, "Delete \"Live %@ 100%\"?"},
      {"%d songs", {"12"}, "12 songs"},
      {"%lu of %tu", {"3", "9"}, "3 of 9"},
      {"%zd%%", {"50"}, "50%"},
      {"%2$@ by %1$@", {"Artist", "Title"}, "Title by Artist"},
      {"%@ and %@", {"%1", "%2"}, "%1 and %2"},
      {"%@ / %@", {"only"}, "only / %@"},
      {"100% sure", {}, "100% sure"},
      {"50% off %@", {"today"}, "50% off today"},
      {"trailing %", {}, "trailing %"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::Strings::format(QString::fromUtf8(c.format), c.args), QString::fromUtf8(c.expected))
        << c.format;
}

// Counts pick their words from the tables: English has a form for one, Japanese none.
TEST(Strings, CountsTakeTheTablesPluralForms) {
  struct Case {
    const char* language;
    uint64_t albums, songs;
    const char* expected;
  };
  // Each count picks its own form, so 1 and 7 mix singular and plural in one text, and zero takes
  // the plural in English.
  const Case cases[] = {
      {"en", 1, 1, "1 album, 1 song"},   {"en", 1, 7, "1 album, 7 songs"}, {"en", 3, 1, "3 albums, 1 song"},
      {"en", 0, 0, "0 albums, 0 songs"}, {"en", 2, 11, "2 albums, 11 songs"},
      {"ja", 1, 1, "1アルバム 1曲"},      {"ja", 3, 12, "3アルバム 12曲"},
  };
  for (const Case& c : cases) {
    platform::setPreferredLanguage(c.language);
    EXPECT_EQ(ui::Strings::pluralIds("IDS_LBL_ALBUM_SONG", {c.albums, c.songs}), QString::fromUtf8(c.expected))
        << c.language << " " << c.albums << " " << c.songs;
  }
  platform::setPreferredLanguage("en");
  // The list after the counts fills the places that are not counts, here the playing time.
  EXPECT_EQ(ui::Strings::pluralIds("IDS_LBL_TOTAL_SONG_PLAYBACK", {1}, {"3:05"}), "1 song, 3:05");
  EXPECT_EQ(ui::Strings::pluralIds("IDS_LBL_TOTAL_SONG_PLAYBACK", {2}, {"6:10"}), "2 songs, 6:10");
  EXPECT_EQ(ui::Strings::pluralKey("IDS_BTN_OK", {1}), "IDS_BTN_OK") << "a text without forms reads as it is";
  platform::setPreferredLanguage("");
}

// Lookups are remembered: a resources folder of its own (another install, a test's) is
// looked in anew, and a name missing from one folder is found in the other.
TEST(Stores, AnImageIsLookedUpAgainInAnotherResourcesFolder) {
  const std::filesystem::path folder = testsupport::makeTempDir("image-store");
  std::filesystem::create_directories(folder / "images");
  QImage square(8, 8, QImage::Format_ARGB32);
  square.fill(Qt::green);
  ASSERT_TRUE(square.save(QString::fromStdString((folder / "images" / "btn_probe_only_here.png").string())));
  const QString name = QStringLiteral("btn_probe_only_here");
  // This miss comes before the folder changes on purpose: if it were remembered for every folder,
  // the lookup below would fail too.
  EXPECT_FALSE(ui::ImageStore::exists(name)) << "not among the program's own images";
  {
    // The variable is set back at the end of the block, so the last check sees the first folder
    // again.
    testsupport::ScopedEnv resources("ORVALO_RESOURCES", folder.string());
    EXPECT_TRUE(ui::ImageStore::exists(name));
    EXPECT_EQ(ui::ImageStore::named(name, {8, 8}, 1.0).toImage().pixelColor(4, 4), QColor(Qt::green));
  }
  EXPECT_FALSE(ui::ImageStore::exists(name)) << "the program's own folder again";
}

TEST(Stores, MissingImagesAndColoursShowLoudlyAndAreRecorded) {
  const QPixmap image = ui::ImageStore::named(QStringLiteral("btn_nothing_here.png"), {24, 24}, 2.0);
  EXPECT_EQ(image.size(), QSize(48, 48)) << "made at size times the pixel ratio";
  EXPECT_EQ(image.toImage().pixelColor(24, 4), QColor(255, 0, 255));
  // The picture was asked for with its extension but is recorded without it.
  EXPECT_TRUE(ui::ImageStore::missingNames().contains(QStringLiteral("btn_nothing_here")));
  EXPECT_EQ(ui::ColorStore::named(QStringLiteral("NoSuchColour")), QColor(255, 0, 255));
  ui::ColorStore::setDark(true);
  const QColor dark = ui::ColorStore::named(QStringLiteral("BlackWhite"));
  // The dark flag is global, so the colour is read into a variable and the flag put back before
  // anything is compared.
  ui::ColorStore::setDark(false);
  EXPECT_EQ(dark, QColor(255, 255, 255));
  EXPECT_EQ(ui::ColorStore::named(QStringLiteral("BlackWhite")), QColor(0, 0, 0));
}

TEST_F(DialogFixture, AnAlertWhoseWindowGoesReleasesItself) {
  std::weak_ptr<AlertView> weak;
  {
    auto alert = std::make_shared<AlertView>("", "Message", nullptr, "OK", QStringList{});
    alert->showInViewController(window.get());
    weak = alert;
  }
  uitest::drain();
  ASSERT_FALSE(weak.expired());
  // The alert's hold on itself is all that keeps it alive here, so the end of the window has to
  // end that hold too; no tap can come any more to do it.
  window.reset();
  uitest::drain();
  EXPECT_TRUE(weak.expired());
}

// Uses no fixture, because the case is a dialog with no host window. Nobody could ever tap or
// dismiss it, so it has to release itself when its turn to be shown comes.
TEST(DialogBase, WithoutAWindowToShowInItIsReleasedNotKeptInvisible) {
  DialogBaseView::setHostWindow(nullptr);
  QPointer<DialogBaseView> dialog = new DialogBaseView(100);
  dialog->showWithAnimated(true);
  uitest::drain();
  EXPECT_TRUE(dialog.isNull());
}

TEST_F(DialogFixture, ADialogFollowsItsWindowAndAnAlertWorksWithoutSharedOwnership) {
  auto* dialog = new DialogBaseView(600);
  dialog->showWithAnimated(false);
  uitest::drain();
  // Only the window is resized here, so the dialog has to follow by itself, unlike the test above
  // that resizes the dialog too.
  window->resize(320, 800);
  EXPECT_EQ(dialog->geometry(), window->rect());
  EXPECT_EQ(dialog->panelHeight(), 600);
  window->resize(320, 480);
  EXPECT_EQ(dialog->panelHeight(), 440);
  dialog->dismissWithAnimated(false);

  // Declared before the alert, so the delegate outlives the alert that points to it.
  struct Recorder : AlertViewDelegate {
    std::vector<int64_t> taps;
    void alertViewClickedButtonAtIndex(AlertView&, int64_t index) override { taps.push_back(index); }
  } delegate;
  {
    // An alert on the stack has no shared owner, so it cannot keep itself alive; showing, tapping
    // and showing it again must work all the same.
    AlertView alert("", "Message", &delegate, "Cancel", {"Retry"});
    alert.showInViewController(window.get());
    uitest::drain();
    uitest::child<QPushButton>(window.get(), "oAlertBtn1")->click();
    EXPECT_EQ(delegate.taps, std::vector<int64_t>{1});
    EXPECT_FALSE(alert.isShown());
    alert.showInViewController(window.get());
    uitest::drain();
  }  // gone while shown: its panel goes too and can no longer reach it
  ui::Anim::finishAll();
  uitest::drain();
  EXPECT_EQ(uitest::child<QPushButton>(window.get(), "oAlertBtn1"), nullptr);
}
