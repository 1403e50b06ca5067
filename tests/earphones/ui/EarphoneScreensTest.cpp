// The earphone screens headless: the button-function list of the connected model, the two slot
// editors choosing, renumbering and storing four slots under the model they were opened for, and
// the test screen's buttons going into the event path with its labels following the player.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <algorithm>
#include <utility>

#include "earphones/events/EarphoneEventManager.h"
#include "earphones/events/EarphoneEventTestSupport.h"
#include "earphones/library/OvEarphoneData.h"
#include "earphones/ui/EarphoneContentsViewControllers.h"
#include "earphones/ui/EarphoneScreenSupport.h"
#include "earphones/ui/EarphoneScreens.h"
#include "earphones/ui/OvCheckTypeViewController.h"
#include "earphones/ui/OvEarphoneTestViewController.h"
#include "fakes/ManualClock.h"
#include "library/prefs/PreferenceManager.h"
#include "playback/control/ControllerTestSupport.h"
#include "settings/presets/EqualizerManager.h"
#include "settings/presets/SurroundManager.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/vocabulary/ViewType.h"
#include "ui/QtTestEnvironment.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableModel.h"
#include "ui/table/TableView.h"

namespace {

using namespace earphonetest;
using namespace earphonesui;
using Path = EqualizerManager::IndexPath;

const auto* const kEarphoneUiEnvironment = ::testing::AddGlobalTestEnvironment(
    new uitest::QtTestEnvironment("orvalo_earphones_tests", {.instantAnimations = true, .english = true}));

class EarphoneScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    library = std::make_shared<NamedEarphoneLibrary>();
    library->connected = kEarphoneModelVXC58;
    manager = std::make_unique<EarphoneEventManager>(
        EarphoneEventManager::Options{library, &sound, &center, &clock, &PreferenceManager::sharedManager(), {}});
  }

  // An editor shown for a model, as the button-function screen opens it.
  template <class Editor>
  std::unique_ptr<Editor> openEditor(const std::string& model) {
    auto editor = std::make_unique<Editor>(manager.get());
    editor->setFilter(filterOfModel(model));
    editor->resize(400, 700);
    editor->show();
    return editor;
  }

  RecordingSoundControl sound;
  ManualClock clock;
  platform::NotificationCenter center;
  std::shared_ptr<NamedEarphoneLibrary> library;
  std::unique_ptr<EarphoneEventManager> manager;
};

TEST_F(EarphoneScreens, ButtonFunctionsOfTheConnectedModel) {
  ASSERT_TRUE(manager->setSurroundSettings({4, 0, 1, 2}, std::string(kEarphoneModelVXC58)));
  OvCheckTypeViewController screen(manager.get());
  screen.setFilter(filterOfModel(std::string(kEarphoneModelVXC58)));
  screen.resize(400, 800);
  screen.show();
  EXPECT_EQ(screen.deviceName(), kEarphoneModelVXC58);
  ASSERT_EQ(screen.numberOfSections(), 2);
  EXPECT_EQ(screen.numberOfRows(1), 10);
  EXPECT_EQ(screen.cellKind({0, 0}), QString::fromLatin1(OvCheckTypeViewController::kImageCellKind));
  EXPECT_EQ(screen.cellData({0, 0}).toMap().value("image").toString(), "vx-c58");
  EXPECT_EQ(screen.headerHeight(0), 0);
  EXPECT_EQ(screen.indexPathFromTypeShowRow(OvCheckTypeViewController::kRowKindEqualizerGroup), (ui::IndexPath{1, 5}));

  // Slot rows name the stored presets and cannot be chosen; the group rows can.
  const auto& surround = SurroundManager::sharedManager();
  for (int slot = 0; slot < 4; ++slot) {
    const int64_t preset = std::vector<int64_t>{4, 0, 1, 2}[size_t(slot)];
    EXPECT_EQ(screen.cellMap({1, 1 + slot}).value("itemTitle").toString().toStdString(),
              surround.presetAtIndex(uint64_t(preset))->name().value_or(""))
        << slot;
    EXPECT_EQ(screen.cellMap({1, 6 + slot}).value("itemTitle").toString().toStdString(),
              EqualizerManager::sharedManager().getNameWithIndexPath({0, slot}))
        << slot;
    EXPECT_FALSE(screen.isRowEnabled({1, 1 + slot}));
  }
  EXPECT_TRUE(screen.isRowEnabled({1, 0}));
  EXPECT_TRUE(screen.isRowEnabled({1, 5}));
  // Nothing connected: no photo, the defaults.
  library->connected.reset();
  EXPECT_EQ(screen.cellData({0, 0}).toMap().value("image").toString(), "");
}

// A group row presents its slot editor for the model the screen was opened for, full screen over
// everything; the photo and the slot rows open nothing.
TEST_F(EarphoneScreens, GroupRowsOpenTheirSlotEditor) {
  registerEarphoneScreens();
  auto* screen = new OvCheckTypeViewController(manager.get());
  screen->setFilter(filterOfModel(std::string(kEarphoneModelVXC58)));
  ui::PresentationHost host;
  host.setRoot(new ui::NavStack(screen));
  host.resize(400, 800);
  host.show();
  screen->loadViewIfNeeded();
  ui::settle();
  const struct {
    ui::IndexPath path;
    int64_t viewType;  // 0: nothing presented
    const char* titleKey;
  } cases[] = {
      {{0, 0}, 0, ""},
      {{1, 1}, 0, ""},
      {{1, 9}, 0, ""},
      {{1, 0}, ViewTypeSurroundContents, "IDS_LBL_SURROUND_CONTENTS"},
      {{1, 5}, ViewTypeEqualizerContents, "IDS_LBL_EQUALIZER_CONTENTS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.path.section << "," << c.path.row);
    screen->didSelectRow(c.path);
    ui::settle();
    if (c.viewType == 0) {
      EXPECT_TRUE(host.presented().empty());
      continue;
    }
    ASSERT_EQ(host.presented().size(), 1u);
    auto* stack = qobject_cast<ui::NavStack*>(host.presented().back());
    ASSERT_TRUE(stack);
    auto* container = dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
    ASSERT_TRUE(container);
    EXPECT_EQ(container->viewType(), c.viewType);
    EXPECT_EQ(container->headerTitle(), ui::Strings::ids(c.titleKey));
    EXPECT_EQ(modelOfFilter(container->filter().get()), kEarphoneModelVXC58);
    host.dismiss(false);
    ui::settle();
  }
}

// As the list shows them, the slot rows' titles ("Setting 1" ...) are in the same colour as the
// group rows' titles: not chosen, yet not greyed out as unavailable.
TEST_F(EarphoneScreens, SlotTitlesReadInTheNormalColour) {
  OvCheckTypeViewController screen(manager.get());
  screen.setFilter(filterOfModel(std::string(kEarphoneModelVXC58)));
  screen.resize(400, 900);
  screen.show();
  ui::settle();
  auto* view = screen.tableView()->view();
  const QImage image = view->viewport()->grab().toImage();
  const double scale = double(image.width()) / view->viewport()->width();
  // The darkest pixel of the row's title, left of its value.
  auto darkest = [&](ui::IndexPath path) {
    const QRect row = view->visualRect(screen.tableView()->model()->indexFor(path));
    int dark = 255;
    for (int y = row.top() + 2; y < row.bottom() - 2; ++y)
      for (int x = row.left(); x < row.left() + row.width() / 3; ++x)
        dark = std::min(dark, image.pixelColor(int(x * scale), int(y * scale)).lightness());
    return dark;
  };
  const int group = darkest({1, 0});
  ASSERT_LT(group, 80) << "the group row's title is not drawn";
  for (const ui::IndexPath slot : {ui::IndexPath{1, 1}, ui::IndexPath{1, 4}, ui::IndexPath{1, 6}, ui::IndexPath{1, 9}}) {
    SCOPED_TRACE(slot.row);
    EXPECT_FALSE(screen.isRowEnabled(slot));
    EXPECT_NEAR(darkest(slot), group, 12);
  }
}

TEST_F(EarphoneScreens, EqualizerEditorChoosesFourInOrder) {
  auto editor = openEditor<OvEqualizerContentsViewController>(kEarphoneModelVXT47);
  // A fresh model: preset rows 0 to 3 numbered 1 to 4, ready to be saved.
  for (int row = 0; row < 4; ++row) EXPECT_EQ(editor->checkIndex({0, row}), uint64_t(row + 1));
  EXPECT_EQ(editor->checkIndex({0, 4}), 0u);
  EXPECT_TRUE(editor->selected());

  editor->didSelectRow({0, 1});  // taken out: the later ones move up
  EXPECT_EQ(editor->checkIndex({0, 1}), 0u);
  EXPECT_EQ(editor->checkIndex({0, 2}), 2u);
  EXPECT_EQ(editor->checkIndex({0, 3}), 3u);
  EXPECT_FALSE(editor->selected());
  editor->didSelectRow({0, 7});
  EXPECT_EQ(editor->checkIndex({0, 7}), 4u);
  EXPECT_TRUE(editor->selected());
  editor->didSelectRow({0, 8});  // a fifth does nothing
  EXPECT_EQ(editor->checkIndex({0, 8}), 0u);
  EXPECT_EQ(editor->selectedTabs(), (std::vector<Path>{{0, 0}, {0, 2}, {0, 3}, {0, 7}}));

  // Cancelling stores nothing; saving stores the four.
  EXPECT_TRUE(PreferenceManager::sharedManager().prefObjectForKey(EarphoneEventManager::kPrefKeyEEMDeviceName).isNull());
  editor->save();
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(std::string(kEarphoneModelVXT47)),
            (std::vector<Path>{{0, 0}, {0, 2}, {0, 3}, {0, 7}}));
}

TEST_F(EarphoneScreens, AUserSettingIsStoredAsSectionOne) {
  auto& store = EqualizerManager::sharedManager();
  if (store.getRowCountInSection(EqualizerManager::kUserSection) == 0) {
    auto settings = store.getSettingsWithIndexPath({0, 1});
    ASSERT_TRUE(settings);
    store.addUserInfoManager(*settings, std::string("Mine"));
  }
  ASSERT_EQ(store.sectionCount(), 2);
  auto editor = openEditor<OvEqualizerContentsViewController>(kEarphoneModelVXK84);
  EXPECT_EQ(editor->headerTitle(1).toStdString(), "My presets");
  editor->didSelectRow({0, 3});
  editor->didSelectRow({1, 0});
  editor->save();
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(std::string(kEarphoneModelVXK84)),
            (std::vector<Path>{{0, 0}, {0, 1}, {0, 2}, {1, 0}}));
}

TEST_F(EarphoneScreens, EditorsStoreUnderTheModelTheyWereOpenedFor) {
  auto surround = openEditor<OvSurroundContentsViewController>(kEarphoneModelVXC58);
  auto equalizer = openEditor<OvEqualizerContentsViewController>(kEarphoneModelVXC58);
  surround->didSelectRow({0, 0});
  surround->didSelectRow({0, 4});
  EXPECT_EQ(surround->checkIndex({0, 4}), 4u);
  equalizer->didSelectRow({0, 0});
  equalizer->didSelectRow({0, 9});
  // Another model is connected by completion, then none.
  library->connected = kEarphoneModelVXK84;
  surround->save();
  library->connected.reset();
  equalizer->save();
  EXPECT_EQ(manager->surroundSettingsWithDeviceName(std::string(kEarphoneModelVXC58)), (std::vector<int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(manager->surroundSettingsWithDeviceName(std::string(kEarphoneModelVXK84)), (std::vector<int64_t>{0, 1, 2, 3}));
  EXPECT_EQ(manager->equalizerSettingsWithDeviceName(std::string(kEarphoneModelVXC58)),
            (std::vector<Path>{{0, 1}, {0, 2}, {0, 3}, {0, 9}}));
  // Three chosen are not saved.
  surround->didSelectRow({0, 1});
  surround->save();
  EXPECT_EQ(manager->surroundSettingsWithDeviceName(std::string(kEarphoneModelVXC58)), (std::vector<int64_t>{1, 2, 3, 4}));
}

// Where a row's bottom line runs, as the editor's table paints the row: from its first to its
// last drawn pixel, -1 when no line is drawn.
std::pair<int, int> bottomLineOf(EarphoneSlotEditor& editor, ui::IndexPath path) {
  QImage image(400, 50, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    editor.tableView()->renderer(editor.cellKind(path)).paint(painter, image.rect(), editor.cellData(path), {});
  }
  int first = -1, last = -1;
  for (int x = 0; x < image.width(); ++x)
    if (image.pixelColor(x, image.height() - 1) != QColor(Qt::white)) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

TEST_F(EarphoneScreens, SeparatorsAreInsetExceptAboveTheNextSection) {
  auto& store = EqualizerManager::sharedManager();
  if (store.getRowCountInSection(EqualizerManager::kUserSection) == 0) {
    auto settings = store.getSettingsWithIndexPath({0, 1});
    ASSERT_TRUE(settings);
    store.addUserInfoManager(*settings, std::string("Mine"));
  }
  ASSERT_EQ(store.sectionCount(), 2);
  auto equalizer = openEditor<OvEqualizerContentsViewController>(kEarphoneModelVXT47);
  const int presets = equalizer->numberOfRows(0);
  const int users = equalizer->numberOfRows(1);
  const std::pair<int, int> inset{12, 387}, whole{0, 399};
  const struct {
    ui::IndexPath path;
    std::pair<int, int> line;
  } cases[] = {
      {{0, 0}, inset},
      {{0, presets - 2}, inset},
      {{0, presets - 1}, whole},  // the last preset, above the user settings' header
      {{1, users - 1}, inset},  // the last row of the last section
  };
  for (const auto& c : cases) EXPECT_EQ(bottomLineOf(*equalizer, c.path), c.line) << c.path.section << "," << c.path.row;
  // The surround editor leaves the cell's own line as it is: the whole width.
  auto surround = openEditor<OvSurroundContentsViewController>(kEarphoneModelVXT47);
  EXPECT_EQ(bottomLineOf(*surround, {0, 0}), whole);
  EXPECT_EQ(bottomLineOf(*surround, {0, surround->numberOfRows(0) - 1}), whole);
}

// The button-function screen's and both editors' headers are titles alone, 30 high: nothing is
// drawn on the band below the title, where a section view draws its line.
TEST_F(EarphoneScreens, HeadersAreTitlesWithoutALine) {
  auto functions = std::make_unique<OvCheckTypeViewController>(manager.get());
  functions->setFilter(filterOfModel(std::string(kEarphoneModelVXC58)));
  functions->resize(400, 800);
  functions->show();
  auto equalizer = openEditor<OvEqualizerContentsViewController>(kEarphoneModelVXT47);
  auto surround = openEditor<OvSurroundContentsViewController>(kEarphoneModelVXT47);
  const struct {
    const char* what;
    shell::OvTableViewController* screen;
    int section;
  } cases[] = {{"functions", functions.get(), 1}, {"equaliser presets", equalizer.get(), 0},
               {"equaliser user settings", equalizer.get(), 1}, {"surround", surround.get(), 0}};
  for (const auto& c : cases) {
    ui::TableView* table = c.screen->tableView();
    ASSERT_TRUE(table) << c.what;
    const ui::CellRenderer& header = table->renderer(QStringLiteral("header"));
    EXPECT_EQ(header.height(), 30) << c.what;
    QImage image(400, header.height(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      QPainter painter(&image);
      header.paint(painter, image.rect(), c.screen->headerTitle(c.section), ui::CellState{});
    }
    const QRgb band = ui::Appearance::sectionBand().rgb();
    for (int x = 0; x < image.width(); x += 7)
      ASSERT_EQ(QColor(image.pixel(x, image.height() - 1)).rgb(), band) << c.what << " x " << x;
  }
}

// A row's check box as the editor's table paints it: the unchosen box, or the filled one with the
// position written on it in white.
TEST_F(EarphoneScreens, CheckBoxesAreTheNamedImages) {
  auto editor = openEditor<OvSurroundContentsViewController>(kEarphoneModelVXT47);
  const QRect row(0, 0, 400, 50);
  const QRect box(row.right() - 34, row.center().y() - 11, 22, 22);  // where the row draws it
  auto paintRow = [&](ui::IndexPath path) {
    QImage image(row.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    editor->tableView()->renderer(editor->cellKind(path)).paint(painter, row, editor->cellData(path), {});
    return image.copy(box);
  };
  auto named = [&](const char* name) {
    QImage image(box.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawPixmap(image.rect(), ui::ImageStore::named(QString::fromLatin1(name), box.size()));
    return image;
  };
  const QImage unchosen = named("list_check_1_off"), chosen = named("list_check_num_off");
  EXPECT_EQ(paintRow({0, 4}), unchosen);
  // The second slot: the filled box, with white in it where the number is.
  const QImage second = paintRow({0, 1});
  EXPECT_NE(second, chosen) << "no number on the box";
  int agree = 0, white = 0;
  for (int y = 0; y < box.height(); ++y)
    for (int x = 0; x < box.width(); ++x) {
      agree += second.pixelColor(x, y) == chosen.pixelColor(x, y);
      white += second.pixelColor(x, y).lightness() > 200 && chosen.pixelColor(x, y).lightness() < 150;
    }
  EXPECT_GT(agree, box.width() * box.height() * 2 / 3) << "not the filled box";
  EXPECT_GT(white, 4) << "no number on the box";
  EXPECT_FALSE(ui::ImageStore::missingNames().contains(QStringLiteral("list_check_num_off")));
}

// A row not chosen reads as not available: its title is grey, a chosen one's in the text colour.
TEST_F(EarphoneScreens, OnlyChosenRowsReadAsAvailable) {
  auto editor = openEditor<OvEqualizerContentsViewController>(kEarphoneModelVXT47);
  auto titleShade = [&](ui::IndexPath path) {
    QImage image(400, 50, QImage::Format_ARGB32);
    image.fill(Qt::white);
    {
      QPainter painter(&image);
      editor->tableView()->renderer(editor->cellKind(path)).paint(painter, image.rect(), editor->cellData(path), {});
    }
    int dark = 255;
    for (int y = 2; y < 46; ++y)
      for (int x = 0; x < 200; ++x) dark = std::min(dark, image.pixelColor(x, y).lightness());
    return dark;
  };
  const int chosen = titleShade({0, 0}), unchosen = titleShade({0, 5});
  EXPECT_LT(chosen, 60);
  EXPECT_GT(unchosen, chosen + 40);
  editor->didSelectRow({0, 0});  // no longer chosen
  EXPECT_GT(titleShade({0, 0}), chosen + 40);
}

TEST_F(EarphoneScreens, TestScreenSendsClicksAndShowsThePresets) {
  controltest::Controller player;
  std::vector<int> values;
  auto token = platform::NotificationCenter::defaultCenter().addObserver(
      OvOldEarphoneLibraryDataReceivedNotification, nullptr, [&](const platform::Notification& n) {
        const auto& packet = std::any_cast<const OvEarphoneData&>(n.userObjects.at(OvEarphoneLibraryDataReceivedDataKey));
        values.push_back(packet.value());
      });
  player->setEqualizerOn(false);
  player->setSurroundOn(true);
  player->setSurroundIndex(2);
  OvEarphoneTestViewController screen(player.manager.get());
  screen.resize(400, 600);
  screen.show();
  screen.beginAppearanceTransition(true, false);
  screen.endAppearanceTransition();
  ASSERT_TRUE(screen.oEqualizerName());
  EXPECT_FALSE(screen.oEqualizerName()->isEnabled());
  EXPECT_TRUE(screen.oSurroundName()->isEnabled());
  EXPECT_EQ(screen.oSurroundName()->text().toStdString(),
            SurroundManager::sharedManager().presetAtIndex(2)->name().value_or(""));
  for (const char* name : {"oSingleClickBtn", "oDoubleClickBtn", "oLongClickBtn"}) {
    auto* button = screen.findChild<QPushButton*>(name);
    ASSERT_TRUE(button) << name;
    button->click();
  }
  EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
  // A change made elsewhere reaches the labels.
  player->setEqualizerOn(true);
  EXPECT_TRUE(screen.oEqualizerName()->isEnabled());
}

}  // namespace
