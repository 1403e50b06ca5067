// The settings screens headless: the maximum output rate list, the equaliser and surround
// switches, the surround list, the equaliser container with its preset list, and the two
// equaliser dialogs, against a controller over a scripted engine (or a recording port).
#include <gtest/gtest.h>

#include <QLabel>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QLineEdit>
#include <QPushButton>
#include <QVariantMap>

#include "platform/NotificationCenter.h"
#include "playback/control/ControllerTestSupport.h"
#include "settings/models/EqualizerEditorsTestSupport.h"
#include "settings/ui/SettingsScreens.h"
#include "settings/ui/equalizer/EqualizerDialogs.h"
#include "shell/content/ViewTypeFactory.h"
#include "settings/ui/equalizer/EqualizerTabViewController.h"
#include "settings/ui/general/SettingSwitchButton.h"
#include "settings/ui/ports/SettingsPorts.h"
#include "settings/ui/rate/OvMaxOutputDACViewController.h"
#include "settings/ui/rows/SettingsTableViewController.h"
#include "settings/ui/surround/OvSettingSurroundEqualizerViewController.h"
#include "shell/list/OvTableViewController.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

using namespace settingsui;

namespace {

// A controller over the scripted engine, installed as the list screens' play controller.
class WithController : public testing::Test {
 protected:
  // The list screens take the play controller from a global, so it must be installed before a test
  // builds a screen. The destructor body clears it before the `controller` member is destroyed, so
  // the global does not outlast the manager.
  WithController() { shell::installListPlayManager(controller.manager.get()); }
  ~WithController() override {
    shell::installListPlayManager(nullptr);
    ui::settle();
  }
  // Counts only what is posted while `action` runs: the result is taken as soon as it returns.
  // `count` is declared before `token` because the observer writes to it by reference, and locals
  // are destroyed in reverse order.
  int posts(const char* name, const std::function<void()>& action) {
    int count = 0;
    auto token = platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [&](const platform::Notification&) { ++count; });
    action();
    return count;
  }
  // Gives two views of one state: `controller->` goes through the play controller,
  // `controller.engine` looks at the scripted engine below it. Tests use both to see that a
  // setting was kept and also passed down.
  controltest::Controller controller;
};

// Sizes the screen, loads its view and runs one full appearance without animation. Begin and end
// must both be called, as a screen may hook its observers to either.
template <typename S>
void appear(S& screen) {
  screen.resize(375, 600);
  screen.loadViewIfNeeded();
  screen.beginAppearanceTransition(true, false);
  screen.endAppearanceTransition();
}

// Runs the matching disappearance. The switches test relies on it to show that a screen off the
// display no longer answers earphone notifications.
template <typename S>
void disappear(S& screen) {
  screen.beginAppearanceTransition(false, false);
  screen.endAppearanceTransition();
}

// Reads section 0 through the "on" key of each cell's map. Rows come back in ascending order, so
// comparing with a one-element vector also catches a second check mark.
std::vector<int> checkedRows(const shell::OvTableViewController& list) {
  std::vector<int> rows;
  for (int r = 0; r < list.numberOfRows(0); ++r)
    if (list.cellData({0, r}).toMap().value("on").toBool()) rows.push_back(r);
  return rows;
}

}  // namespace

TEST_F(WithController, MaxOutputRateIsCheckedChosenAndAnnounced) {
  OvMaxOutputDACViewController screen;
  appear(screen);
  EXPECT_EQ(checkedRows(screen), std::vector<int>{7});  // 384 kHz at first start
  EXPECT_EQ(screen.cellData({0, 0}).toMap().value("title").toString(), "44.1kHz");

  // The checked row writes and posts nothing.
  EXPECT_EQ(posts(OvMaxOutputDACVCDidChangeMaxOutputDACNotification, [&] { screen.didSelectRow({0, 7}); }), 0);
  // The rate from first start is still there after choosing the row that was already checked.
  EXPECT_EQ(controller.engine->maxRateHz, 384000u);

  // Zeroed behind the controller's back, so the 48000 found in the engine afterwards can only come
  // from the selection below.
  controller.engine->maxRateHz = 0;
  EXPECT_EQ(posts(OvMaxOutputDACVCDidChangeMaxOutputDACNotification, [&] { screen.didSelectRow({0, 1}); }), 1);
  EXPECT_EQ(controller->maxSamplingRateOutputDAC(), 48000u);
  EXPECT_EQ(controller.engine->maxRateHz, 48000u);
  EXPECT_EQ(checkedRows(screen), std::vector<int>{1});

  // A stored rate the list does not hold checks nothing.
  controller->setMaxSamplingRateOutputDAC(50000);
  EXPECT_TRUE(checkedRows(screen).empty());
}

// The header over the rates is as tall as its title and explanation are at the list's width:
// nothing cut off in a narrow window, no blank band in a wide one.
TEST_F(WithController, MaxOutputRateHeaderFitsItsTextsAtEachWidth) {
  OvMaxOutputDACViewController screen;
  appear(screen);
  screen.show();
  // Row -1 addresses the section's header. Settling after the resize lets pending layout work
  // finish before the height is read.
  const auto headerAt = [&](int width) {
    screen.resize(width, 600);
    ui::settle();
    return screen.tableView()->heightOf({0, -1});
  };
  const QFont font = screen.tableView()->font();
  // Wraps the text in a rectangle with practically unlimited height and divides the resulting
  // height by that of one line. With a 20 pixel font, a wrapped block 80 high counts as 4 lines.
  const auto linesOf = [&](const QString& text, int width) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, text).height() /
           QFontMetrics(font).height();
  };
  const int narrow = headerAt(260), wide = headerAt(1400);
  // Checks the premise first: unless the explanation needs at least four lines at 230, which is 30
  // less than the narrow window, the narrow height would prove nothing.
  ASSERT_GT(linesOf(OvMaxOutputDACViewController::explanationText(), 230), 3) << "the narrow case must wrap";
  EXPECT_GT(narrow, wide);
  // Wide, the title and the explanation take a line each.
  EXPECT_LT(wide, 3 * QFontMetrics(font).height() + 24);
  // Narrow, every line of the explanation has its room.
  EXPECT_GE(narrow, QFontMetrics(ui::Appearance::font(font, ui::Appearance::TextStyle::Caption))
                            .boundingRect(QRect(0, 0, 230, 1 << 20), Qt::TextWordWrap,
                                          OvMaxOutputDACViewController::explanationText())
                            .height());
  // Going back to the first width must give the first height again; a height kept from the wide
  // layout would fail here.
  EXPECT_EQ(headerAt(260), narrow);
}

namespace {

// Keeps a real open or closed state beside the counters, so the screen gets a true answer from
// `isOpened` and the test can see whether it asked before closing.
struct RecordingSession : EarphoneSessionPort {
  void openSession() override { ++opens, opened = true; }
  bool isOpened() const override { return opened; }
  void closeSession() override { ++closes, opened = false; }
  int opens = 0, closes = 0;
  bool opened = false;
};

}  // namespace

TEST_F(WithController, SwitchesApplyOnceAndFollowChangesMadeElsewhere) {
  OvSettingSurroundEqualizerViewController screen;
  appear(screen);
  ASSERT_EQ(screen.numberOfSections(), 1);
  ASSERT_EQ(screen.numberOfRows(0), 2);
  // The test flips whatever value it finds, so it does not depend on how the controller starts.
  const bool before = controller->equalizerOn();
  int changes = posts(MusicPlayManagerDidChangeEqualizerNotification,
                      [&] { screen.settingCellDidChangeSwitchOn({0, 0}, !before); });
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(controller->equalizerOn(), !before);
  EXPECT_EQ(controller.engine->equalizerFlag, !before);
  // The change was announced once, yet the screen did not reload for it: it has to tell its own
  // switch from a change made elsewhere. The next step, made through the controller, does count as
  // a reload.
  EXPECT_EQ(screen.notificationReloads(), 0);
  EXPECT_EQ(screen.cellMap({0, 0}).value("switchOn").toBool(), !before);

  // A change from elsewhere redraws.
  controller->setSurroundOn(!controller->surroundOn());
  EXPECT_EQ(screen.notificationReloads(), 1);
  EXPECT_EQ(screen.cellMap({0, 1}).value("switchOn").toBool(), controller->surroundOn());

  // A row outside the table changes nothing.
  const bool surround = controller->surroundOn();
  // The table has two rows, so row 5 has no switch behind it and the surround setting must stay as
  // it was.
  screen.settingCellDidChangeSwitchOn({0, 5}, !surround);
  EXPECT_EQ(controller->surroundOn(), surround);

  RecordingSession session;
  // Installed when the screen is already on show, so the screen must look the port up when a
  // notification arrives, not once on appearing. The port is a local object and is taken out again
  // at the end of the test, before it goes out of scope.
  EarphoneSessionPort::install(&session);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(OvEarphoneLibraryDidDisconnectNotification);
  EXPECT_EQ(session.closes, 0);  // nothing was open
  center.post(OvEarphoneLibraryDidConnectNotification);
  EXPECT_EQ(session.opens, 1);
  center.post(OvEarphoneLibraryDidDisconnectNotification);
  EXPECT_EQ(session.closes, 1);
  // From here on the screen is off the display: the connect posted next must leave the count of
  // opens at 1.
  disappear(screen);
  center.post(OvEarphoneLibraryDidConnectNotification);
  EXPECT_EQ(session.opens, 1);
  EarphoneSessionPort::install(nullptr);
}

// ---------------------------------------------------------------------------------------------

namespace {

struct RecordingEarphoneEvents : EarphoneEventPort {
  void deleteEqualizerAtIndexPath(EqualizerIndexPath indexPath) override { deleted.push_back(indexPath); }
  std::vector<EqualizerIndexPath> deleted;
};

class EqualizerScreens : public testing::Test {
 protected:
  // `store` is declared before `player` and so is built first, as the player needs it. The three
  // user presets land in section 1 as rows 0, 1 and 2, each with a gain of 3 at 1000; section 0
  // holds the fixed presets.
  EqualizerScreens() : store(eqtest::writeFixedPresets(), testsupport::makeTempDir("eq-docs")), player(store) {
    for (const char* name : {"One", "Two", "Three"}) store.addUserInfoManager(*eqtest::settingsOf({{1000, 3}}), name);
    EarphoneEventPort::install(&earphone);
  }
  // The port is taken out before the `earphone` member it points to is destroyed.
  ~EqualizerScreens() override {
    EarphoneEventPort::install(nullptr);
    ui::settle();
  }
  EqualizerManager store;
  eqtest::RecordingPlayer player;
  RecordingEarphoneEvents earphone;
};

}  // namespace

TEST_F(EqualizerScreens, DeletingAUserPresetCorrectsTheSelection) {
  // `selected` is the full path chosen before the deletion and `deleted` a row of section 1.
  // `applied` is the path the list must hand to the player, empty when it must leave the player
  // alone, and `checkedName` is the title that carries the check mark afterwards.
  struct Case {
    const char* name;
    EqualizerIndexPath selected;
    int64_t deleted;
    std::optional<EqualizerIndexPath> applied;
    const char* checkedName;
  };
  // Paths are positions, so a deletion can shift them. With {1, 2} selected, deleting row 0 moves
  // "Three" up to {1, 1}, which must be applied. Deleting the selected {1, 1} falls back to {0,
  // 0}. Deleting row 2 leaves {1, 0} valid. In the last case the row deleted is smaller than the
  // selected one, but the selection is in section 0, so the sections must be compared as well as
  // the rows.
  const Case cases[] = {
      {"the selected one", {1, 1}, 1, EqualizerIndexPath{0, 0}, "Bass"},
      {"one above it", {1, 2}, 0, EqualizerIndexPath{1, 1}, "Three"},
      {"one below it", {1, 0}, 2, std::nullopt, "One"},
      {"a fixed preset selected", {0, 1}, 0, std::nullopt, "Wide"},
  };
  int caseNumber = 0;
  for (const Case& c : cases) {
    // A deletion changes the store, so each case starts from its own. The numbered directory name
    // keeps one case's files apart from the next one's.
    EqualizerManager fresh(eqtest::writeFixedPresets(),
                           testsupport::makeTempDir("eq-docs-" + std::to_string(++caseNumber)));
    for (const char* name : {"One", "Two", "Three"}) fresh.addUserInfoManager(*eqtest::settingsOf({{1000, 3}}), name);
    eqtest::RecordingPlayer recording(fresh);
    // Set as a plain field, so `selections` stays empty until the list itself applies something.
    recording.selected = c.selected;
    // This recorder belongs to the fixture and is shared by the cases, so the deletion of the case
    // before must be dropped.
    earphone.deleted.clear();
    OvEqualizerPresetViewController list(fresh, recording);
    list.deletePreset(c.deleted);
    EXPECT_EQ(fresh.getRowCountInSection(1), 2) << c.name;
    // The earphone side is told the path the preset had before it was removed.
    EXPECT_EQ(earphone.deleted, (std::vector<EqualizerIndexPath>{{1, c.deleted}})) << c.name;
    if (c.applied) {
      ASSERT_EQ(recording.selections.size(), 1u) << c.name;
      EXPECT_EQ(recording.selections[0], *c.applied) << c.name;
      EXPECT_TRUE(recording.current) << c.name;
    } else {
      EXPECT_TRUE(recording.selections.empty()) << c.name;
    }
    // The check mark is on the same preset as before (or the first fixed one).
    int checked = 0;
    // Goes through both sections, so a check mark left behind in the other one is counted too and
    // fails the count of one below.
    for (int s = 0; s < list.numberOfSections(); ++s)
      for (int r = 0; r < list.numberOfRows(s); ++r)
        if (list.cellData({s, r}).toMap().value("on").toBool()) {
          ++checked;
          EXPECT_EQ(list.cellData({s, r}).toMap().value("title").toString().toStdString(), c.checkedName) << c.name;
        }
    EXPECT_EQ(checked, 1) << c.name;
  }
}

TEST_F(EqualizerScreens, RenameKeepsValuesPositionAndCheckAndOnlyUserRowsEdit) {
  // The middle user preset is selected and renamed: a rename done by removing and appending would
  // move it from row 1 to row 2 and show up below.
  player.selected = {1, 1};
  OvEqualizerPresetViewController list(store, player);
  EXPECT_TRUE(list.editActions({0, 0}).empty());
  ASSERT_EQ(list.editActions({1, 0}).size(), 1u);
  list.renamePreset(1, "Renamed");
  EXPECT_EQ(store.getNameWithIndexPath({1, 1}), "Renamed");
  EXPECT_EQ(store.getRowCountInSection(1), 3);
  // This is the gain the fixture gave the preset, so the name changed without touching the values.
  EXPECT_FLOAT_EQ(store.getSettingsWithIndexPath({1, 1})->bandData()[0]->gain(), 3);
  EXPECT_TRUE(list.cellData({1, 1}).toMap().value("on").toBool());
  EXPECT_EQ(list.headerTitle(1), "My presets");
}

TEST_F(EqualizerScreens, EditorTabsStartFromWhatPlaysNow) {
  player.selected = {0, 1};
  player.current = store.getSettingsWithIndexPath({0, 1});
  EqualizerTabViewController container(EqualizerTabTypeGraphic, store, player);
  container.resize(375, 667);
  EXPECT_EQ(container.selectedEqualizerType(), EqualizerTabTypeGraphic);
  // The fixed preset at {0, 1} opens the fifteen-band row. The settings played later open the
  // ten-band one, which lets the test tell a restarted editor from one that was kept.
  EXPECT_EQ(container.graphicEditor()->editor().bandType(), 15);
  EXPECT_EQ(container.headerTitle(), "Graphic");

  // The spline tab starts from the settings that play now, and back again restarts the
  // graphic editor from them too.
  player.current = eqtest::settingsOf({{32, 0}, {1000, 6}, {16000, 0}});
  container.changeContentsOfEqualizerType(EqualizerTabTypeSpline);
  container.splineEditor()->resize(355, 300);
  container.splineEditor()->editor().model().setSize(355, 300);
  // The three points playing now give three corners.
  EXPECT_EQ(container.splineEditor()->editor().model().corners().size(), 3u);
  container.changeContentsOfEqualizerType(EqualizerTabTypeGraphic);
  // Had the graphic editor kept its earlier state, this would still be 15.
  EXPECT_EQ(container.graphicEditor()->editor().bandType(), 10);
  // Of the ten octave bands from 32 to 16000, 1000 is the sixth, so slider 5 shows the 6 set for
  // it.
  EXPECT_NEAR(container.graphicEditor()->editor().sliderValue(5), 6, 1e-9);
  // Opening the container and moving between tabs only reads from the player; no preset may be
  // applied on the way.
  EXPECT_TRUE(player.selections.empty());
  // A type that no tab has yields no controller and an empty title.
  EXPECT_EQ(container.viewControllerFromEqualizerType(3), nullptr);
  EXPECT_TRUE(EqualizerTabViewController::titleFromEqualizerType(3).isEmpty());
}

// The band switch is its image, the one of the row in use, with its words as tooltip; a click
// turns the row and the image over.
TEST_F(EqualizerScreens, TheBandSwitchShowsTheImageOfTheRowInUse) {
  player.selected = {0, 0};
  // Settings at 32 and 16000 open the editor on its ten-band row, the starting point for the two
  // clicks.
  player.current = eqtest::settingsOf({{32, 0}, {16000, 0}});
  EqualizerTabViewController container(EqualizerTabTypeGraphic, store, player);
  container.resize(375, 667);
  auto* band = container.graphicEditor()->findChild<QPushButton*>(QStringLiteral("oBandButton"));
  ASSERT_NE(band, nullptr);
  // Renders the button's icon and the stored image at the same size and at a pixel ratio of 1,
  // then compares pixels. Both are converted to one format first, since images in different
  // formats do not compare as equal. The text must be empty, so the image stands alone.
  const auto shows = [&](const char* image) {
    const QSize size = band->iconSize();
    return band->text().isEmpty() && !band->icon().isNull() &&
           band->icon().pixmap(size, 1.0).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
               ui::ImageStore::named(QString::fromLatin1(image), size, 1.0)
                   .toImage()
                   .convertToFormat(QImage::Format_ARGB32_Premultiplied);
  };
  EXPECT_TRUE(shows("btn_10band"));
  EXPECT_EQ(band->toolTip(), ui::Strings::ids("IDS_BTN_EQUALIZER_BAND"));
  EXPECT_EQ(band->accessibleName(), ui::Strings::ids("IDS_BTN_EQUALIZER_BAND"));
  band->click();
  EXPECT_EQ(container.graphicEditor()->editor().bandType(), 15);
  EXPECT_TRUE(shows("btn_15band"));
  band->click();
  EXPECT_TRUE(shows("btn_10band"));
}

TEST_F(EqualizerScreens, TheSwitchFollowsTheController) {
  EqualizerTabViewController container(EqualizerTabTypePreset, store, player);
  container.beginAppearanceTransition(true, false);
  container.endAppearanceTransition();
  // The settings rows' switch, its words in a label beside it and as its name.
  auto* onOff = container.findChild<SettingSwitchButton*>(QStringLiteral("oEqualizerSwitch"));
  ASSERT_TRUE(onOff);
  auto* words = container.findChild<QLabel*>(QStringLiteral("oEqualizerSwitchTitle"));
  ASSERT_TRUE(words);
  EXPECT_EQ(words->text(), ui::Strings::ids("IDS_LBL_EQUALIZER_SWITCH"));
  EXPECT_EQ(onOff->accessibleName(), words->text());
  // The click goes straight through to the player, which was on until now.
  container.oEqualizerSwitch()->click();
  EXPECT_FALSE(player.on);
  // Writing the field announces nothing, so the switch can learn of the change only from the
  // notification posted next.
  player.on = true;
  platform::NotificationCenter::defaultCenter().post(MusicPlayManagerDidChangeEqualizerNotification);
  EXPECT_TRUE(container.oEqualizerSwitch()->isChecked());
}

// The preset list's two headers are titles alone, 30 high, with no line drawn under them.
TEST_F(EqualizerScreens, PresetHeadersAreTitlesWithoutALine) {
  EqualizerTabViewController container(EqualizerTabTypePreset, store, player);
  container.beginAppearanceTransition(true, false);
  container.endAppearanceTransition();
  ui::TableView* table = container.presetList()->tableView();
  ASSERT_TRUE(table);
  // Takes the renderer from the table by its name and paints it directly, so the check does not
  // depend on scrolling or on the window's size.
  const ui::CellRenderer& header = table->renderer(QStringLiteral("header"));
  EXPECT_EQ(header.height(), 30);
  for (int section : {0, 1}) {
    const QString title = container.presetList()->headerTitle(section);
    EXPECT_FALSE(title.isEmpty());
    // The image is exactly as high as the header, so its last pixel row is where a separator would
    // be drawn.
    QImage image(320, header.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      header.paint(painter, image.rect(), title, ui::CellState{});
    }
    const QColor band = ui::Appearance::sectionBand();
    // Samples that last row at x = 0, 7, 14 and so on up to 315. Each sample must have the plain
    // band colour, so a line in another colour fails; alpha is not compared.
    for (int x = 0; x < image.width(); x += 7)
      ASSERT_EQ(QColor(image.pixel(x, image.height() - 1)).rgb(), band.rgb()) << "section " << section << " x " << x;
  }
}

TEST(EqualizerDialogs, SaveIsEnabledWhileANameIsTypedAndTheEditChoiceReportsItsTag) {
  QWidget window;
  window.resize(375, 667);
  // Dialogs open over this shared host window, which here is a local widget. It is therefore set
  // back to null before the test returns.
  DialogBaseView::setHostWindow(&window);
  auto* save = SaveEqualizerDialogView::showWithTitle("Save", "User Made", {});
  ui::settle();
  // The suggested name already fills the field, so saving is possible at once; only clearing the
  // text turns the button off.
  EXPECT_TRUE(save->oSaveBtn()->isEnabled());
  save->oTextField()->setText("");
  EXPECT_FALSE(save->oSaveBtn()->isEnabled());
  save->oTextField()->setText("Mine");
  EXPECT_EQ(save->saveName(), "Mine");
  save->cancel();

  // Tag 0 is a button too: it must report itself and close the dialog just as rename and delete
  // do.
  for (int64_t tag : {EditEqualizerPresetDialogView::kRename, EditEqualizerPresetDialogView::kDelete, int64_t(0)}) {
    std::vector<int64_t> reported;
    // The callback writes to `reported`, which lives for one round of the loop only. Each dialog
    // is clicked and dismissed within its own round.
    auto* edit = EditEqualizerPresetDialogView::showWithTitle(
        "Preset", [&](DialogBaseView&, int64_t index) { reported.push_back(index); });
    ui::settle();
    edit->button(tag)->click();
    EXPECT_EQ(reported, std::vector<int64_t>{tag});
    EXPECT_TRUE(edit->isDisimised());
  }
  ui::settle();
  DialogBaseView::setHostWindow(nullptr);
}

namespace {

// A minimal list with one switch row and one arrow row. Their setting rows are 3 and 4 while their
// positions are 0 and 1, so code that mixes up the two numberings fails.
class SampleSettingsList : public SettingsTableViewController {
 public:
  SampleSettingsList() {
    setDataSource(SettingsTable({{"IDS_HEADER", {SettingRowEntry{"IDS_ROW_SWITCH", 3, 15, SettingCellTypeSwitch, 15, 0, ""},
                                                  SettingRowEntry{"Plain text title", 4, 15, SettingCellTypeArrow, 15, 0, ""}}}}));
  }
  bool switchOnOfSettingRow(int64_t settingRow) const override { return settingRow == 3 && on; }
  // Returns true only when the value was taken; for any other setting row it returns false and
  // leaves `on` alone.
  bool applySwitchOfSettingRow(int64_t settingRow, bool value) override {
    if (settingRow != 3) return false;
    on = value;
    return true;
  }
  bool on = false;
};

}  // namespace

TEST(SettingsList, RowsFillFromTheirEntriesAndSwitchesKeyByTheirSettingRow) {
  SampleSettingsList list;
  const QVariantMap first = list.cellMap({0, 0});
  EXPECT_EQ(first.value("title").toString(), "IDS_ROW_SWITCH");  // a key the table lacks shows as it is
  EXPECT_EQ(first.value("cellType").toLongLong(), SettingCellTypeSwitch);
  EXPECT_FALSE(first.value("switchOn").toBool());
  // Position {0, 0} has to be translated to setting row 3 before it reaches the override, which
  // ignores every other number.
  list.settingCellDidChangeSwitchOn({0, 0}, true);
  EXPECT_TRUE(list.on);
  EXPECT_TRUE(list.cellMap({0, 0}).value("switchOn").toBool());
  // The arrow row is no switch of the screen: nothing changes.
  list.settingCellDidChangeSwitchOn({0, 1}, false);
  // False was sent to the arrow row, so a value still true shows that it did not reach the switch.
  EXPECT_TRUE(list.on);
  EXPECT_EQ(list.cellMap({0, 1}).value("title").toString(), "Plain text title");
  EXPECT_TRUE(list.cellMap({0, 7}).isEmpty());
}

TEST(SettingsList, ALibraryRebuildShowsOneCompletionDialogOnlyWhenStartedHere) {
  QWidget window;
  window.resize(375, 667);
  DialogBaseView::setHostWindow(&window);
  SampleSettingsList list;
  // Dismissed dialogs can still be children of the window for a while, so only those not yet
  // dismissed count as shown.
  auto count = [&] {
    int shown = 0;
    for (auto* d : window.findChildren<OKCancelDialogView*>())
      if (!d->isDisimised()) ++shown;
    return shown;
  };
  // No progress dialog has been set, so this rebuild was not started from this list and must bring
  // up nothing.
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  ui::settle();
  EXPECT_EQ(count(), 0);
  // A plain widget is enough: having a progress dialog is what marks the rebuild as started here.
  auto* progress = new QWidget(&window);
  list.setProgressDialog(progress);
  // The first post uses up the progress dialog and shows the completion. The second finds none
  // left and behaves like the post at the start, so one dialog remains, not two.
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  platform::NotificationCenter::defaultCenter().post("DocumentDataDidUpdateNotification");
  ui::settle();
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(list.progressDialog(), nullptr);
  DialogBaseView::setHostWindow(nullptr);
}

TEST(SettingsRegistration, TheScreenTypesMakeTheSettingsScreens) {
  settingsui::registerSettingsScreens();
  struct Case {
    int64_t viewType;
    const char* className;
  };
  // The class name comes from Qt's meta-object, with its namespace. A screen class without its own
  // meta-object would report its base class here and fail.
  for (const Case& c : {Case{ViewTypeSurround, "settingsui::OvSurroundViewController"},
                        Case{ViewTypeSurroundEqualizer, "settingsui::OvSettingSurroundEqualizerViewController"},
                        Case{ViewTypeMaxOutputDAC, "settingsui::OvMaxOutputDACViewController"}}) {
    std::unique_ptr<shell::ContentScreen> screen(shell::createContentScreen(c.viewType));
    ASSERT_TRUE(screen) << c.viewType;
    EXPECT_STREQ(screen->metaObject()->className(), c.className);
  }
  // The makers are registered for the whole process, so they are replaced with null to keep this
  // test's registrations from reaching others.
  for (int64_t type : {ViewTypeSurround, ViewTypeSurroundEqualizer, ViewTypeMaxOutputDAC})
    shell::registerContentScreenMaker(type, nullptr);
}
