#include <gtest/gtest.h>

#include <QImage>
#include <QPushButton>

#include "ShellTestSupport.h"
#include "library/model/OVUtilityMediaItem.h"
#include "platform/UserDefaults.h"
#include "shell/container/DeviceTabView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/frame/ShellFrame.h"
#include "shell/frame/TopNoTabViewController.h"
#include "shell/frame/TopTabViewController.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/PresentationHost.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"

using shell::DeviceTabView;

namespace {

platform::UserDefaults& defaults() { return platform::UserDefaults::standard(); }

struct Delegate : shell::DeviceTabViewDelegate {
  std::vector<int64_t> chosen;
  void deviceTabViewDidSelectDeviceType(DeviceTabView&, int64_t deviceType) override { chosen.push_back(deviceType); }
};

}  // namespace

TEST(DeviceTabView, ButtonOffsets) {
  struct Case {
    double length;
    std::vector<double> sizes;
    std::vector<int> offsets;
  };
  const Case cases[] = {
      {320, {60, 60}, {50, 210}},            // a quarter of the free space at the ends, half between
      {321, {60, 60}, {50, 211}},            // 50.25 → 50, 210.75 → 211
      {300, {60, 60, 60}, {30, 120, 210}},   // equal gaps of 30
      {310, {60, 60, 60}, {33, 126, 219}},   // gap 32.5 → 33, then +92.5 → 93 each
      {100, {100}, {0}},
      {100, {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(DeviceTabView::offsets(c.length, c.sizes), c.offsets) << c.length;
}

TEST(DeviceTabView, TheMusicFolderAndImportedFilesAreAlwaysOffered) {
  DeviceTabView view;
  for (int64_t source = 0; source < DeviceTabView::kSourceCount; ++source)
    EXPECT_EQ(view.button(source)->isHidden(), source > 1) << source;
  view.setSelectedDeviceType(1);
  EXPECT_FALSE(view.button(1)->isEnabled()) << "the selected source cannot be chosen again";
  EXPECT_TRUE(view.button(0)->isEnabled());
}

// Each button draws its source's image for its state behind its name: where the name does not
// reach (the round ends, the top and bottom rows) the button's pixels are the image's.
TEST(DeviceTabView, ButtonsDrawTheirSourcesImages) {
  DeviceTabView view;
  struct Case {
    int64_t selected;
    int64_t source;
    const char* image;
  };
  const Case cases[] = {{0, 0, "btn_song_on"},       {1, 0, "btn_song_off"},     {1, 1, "btn_hdlibrary_on"},
                        {0, 1, "btn_hdlibrary_off"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.image);
    view.setSelectedDeviceType(c.selected);
    QPushButton* button = view.button(c.source);
    const QImage drawn = button->grab().toImage();
    const int h = button->height();
    const QImage art = ui::ImageStore::named(QString::fromLatin1(c.image), {4 * h, h}, 1.0).toImage();
    ASSERT_FALSE(ui::ImageStore::missingNames().contains(QString::fromLatin1(c.image)));
    const auto same = [](QColor a, QColor b) {
      return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 && std::abs(a.blue() - b.blue()) <= 8;
    };
    int differing = 0;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < 6; ++x) {
        // Where the image is see-through the row's background shows: only the image's own pixels count.
        if (qAlpha(art.pixel(x, y)) < 250) continue;
        if (!same(drawn.pixelColor(x, y), art.pixelColor(x, y))) ++differing;
        if (!same(drawn.pixelColor(drawn.width() / 2, y < 2 ? y : h - 1 - (y % 2)),
                  art.pixelColor(art.width() / 2, y < 2 ? y : h - 1 - (y % 2))))
          ++differing;
      }
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(button->accessibleName(), DeviceTabView::buttonTitle(c.source));
  }
}

// The media servers' button shows while discovery knows a server, and only where the user
// browses (a chooser of songs has no use for them); it follows the server list as it changes.
TEST(DeviceTabView, TheNetworkButtonShowsWhileAServerIsKnownOutsideChoosers) {
  shelltest::ServicesScope scope;
  defaults().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  struct Case {
    size_t servers;
    int64_t mode;
    bool shown;
  };
  const Case cases[] = {
      {0, VCModeNormal, false},       {1, VCModeNormal, true},          {3, VCModeNormal, true},
      {1, VCModeAddSong, false},      {1, VCModeAlarmSong, false},      {1, VCModeQuickLocation, false},
  };
  for (const Case& c : cases) {
    scope.services.servers = c.servers;
    DeviceTabView view;
    view.resize(480, 44);
    view.setVcMode(c.mode);
    SCOPED_TRACE(testing::Message() << c.servers << " servers, mode " << c.mode);
    EXPECT_EQ(!view.button(DeviceTypeNAS)->isHidden(), c.shown);
    for (int64_t source : {3, 4, 5, 6}) EXPECT_TRUE(view.button(source)->isHidden()) << source;
    if (c.shown) {
      // Three buttons in the row, apart and inside it.
      const QRect music = view.button(0)->geometry(), library = view.button(1)->geometry(),
                  network = view.button(DeviceTypeNAS)->geometry();
      EXPECT_LT(music.right(), library.left());
      EXPECT_LT(library.right(), network.left());
      EXPECT_LE(network.right(), view.width() - 1);
    }
  }

  scope.services.servers = 0;
  DeviceTabView view;
  view.setVcMode(VCModeNormal);
  ASSERT_TRUE(view.button(DeviceTypeNAS)->isHidden());
  auto& center = platform::NotificationCenter::defaultCenter();
  scope.services.servers = 1;
  center.post("UPnPContentDirectoryDeviceDidChangeNotification");
  EXPECT_FALSE(view.button(DeviceTypeNAS)->isHidden()) << "a server found";
  scope.services.servers = 0;
  center.post("UPnPContentDirectoryDeviceDidChangeNotification");
  EXPECT_TRUE(view.button(DeviceTypeNAS)->isHidden()) << "the last server gone";
}

// A row too narrow for the three names (a narrow window, or longer names in another language):
// the buttons share it, inside it and apart, a cut name ending in "…" with the whole name as its
// tooltip; wide enough again, each shows its whole name.
TEST(DeviceTabView, ARowTooNarrowForItsNamesSharesItsWidth) {
  shelltest::ServicesScope scope;
  defaults().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  scope.services.servers = 1;
  DeviceTabView view;
  view.setVcMode(VCModeNormal);
  view.show();
  for (int width : {330, 240, 480}) {
    SCOPED_TRACE(width);
    view.resize(width, 44);
    std::vector<QPushButton*> row{view.button(0), view.button(1), view.button(DeviceTypeNAS)};
    for (size_t i = 0; i < row.size(); ++i) {
      const QRect at = row[i]->geometry();
      EXPECT_GE(at.left(), 0);
      EXPECT_LE(at.right(), view.width() - 1) << row[i]->text().toStdString();
      if (i > 0) {
        EXPECT_LT(row[i - 1]->geometry().right(), at.left());
      }
      const QString name = DeviceTabView::buttonTitle(row[i]->property("tag").toInt());
      if (row[i]->text() == name) {
        EXPECT_TRUE(row[i]->toolTip().isEmpty());
      } else {
        EXPECT_TRUE(row[i]->text().endsWith(QChar(0x2026))) << row[i]->text().toStdString();
        EXPECT_EQ(row[i]->toolTip(), name);
      }
    }
    if (width == 480) {
      for (QPushButton* b : row) EXPECT_EQ(b->text(), DeviceTabView::buttonTitle(b->property("tag").toInt()));
    }
  }
}

// The side column of a landscape window keeps its two pills together at its top, however tall.
TEST(DeviceTabView, TheSideColumnStacksItsPillsAtTheTop) {
  for (int height : {300, 700, 1400}) {
    DeviceTabView column(false);
    column.resize(104, height);
    QPushButton* first = column.button(0);
    QPushButton* second = column.button(1);
    EXPECT_LE(first->y(), 20) << height;
    EXPECT_GT(second->y(), first->geometry().bottom());
    EXPECT_LE(second->y(), first->geometry().bottom() + 20) << height;
    EXPECT_EQ(first->x(), second->x());
  }
}

// Every source name fits its pill in the selected (bold) face, and the pills fit the column.
TEST(DeviceTabView, TheSideColumnsPillsHoldTheirWholeNames) {
  DeviceTabView column(false);
  column.resize(column.columnWidth(), 400);
  column.show();  // a hidden widget is laid out only once shown
  const QFontMetrics bold(ui::Fonts::bold(13));
  for (int64_t source = 0; source < 2; ++source) {
    column.setSelectedDeviceType(source);
    QPushButton* pill = column.button(source);
    SCOPED_TRACE(pill->text().toStdString());
    EXPECT_LE(bold.horizontalAdvance(pill->text()) + 2 * 12, pill->width());
    EXPECT_GE(pill->x(), 0);
    EXPECT_LE(pill->geometry().right(), column.width() - 1);
  }
}

// The chosen source's pill is drawn in the accent, the others in the band colour, whichever
// way the choice went (a pill whose look did not change keeps what it had).
TEST(DeviceTabView, TheChosenPillIsDrawnInTheAccentAfterEveryChange) {
  DeviceTabView tabs(true);
  tabs.resize(375, 44);
  const auto fillOf = [&](int64_t deviceType) {
    const QPushButton* b = tabs.button(deviceType);
    // Inside the rounded end, clear of the title.
    return tabs.grab().toImage().pixelColor(b->x() + 8, b->y() + b->height() / 2);
  };
  for (const int64_t chosen : {1, 0, 0, 1}) {
    tabs.setSelectedDeviceType(chosen);
    EXPECT_EQ(fillOf(chosen), ui::Appearance::accent()) << "chose " << chosen;
    EXPECT_EQ(fillOf(1 - chosen), ui::Appearance::sectionBand()) << "chose " << chosen;
  }
  // A pill shown later (a media server found) looks as it does in a row that had it from the
  // start, chosen or not.
  shelltest::ServicesScope scope;
  defaults().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  tabs.setVcMode(VCModeNormal);
  ASSERT_TRUE(tabs.button(DeviceTypeNAS)->isHidden());
  scope.services.servers = 1;
  platform::NotificationCenter::defaultCenter().post("UPnPContentDirectoryDeviceDidChangeNotification");
  ASSERT_FALSE(tabs.button(DeviceTypeNAS)->isHidden());
  DeviceTabView fromTheStart(true);
  fromTheStart.resize(375, 44);
  fromTheStart.setVcMode(VCModeNormal);
  // As it appeared (the row's choice unchanged), then after each choice.
  for (const int64_t chosen : {int64_t(-1), int64_t(1), int64_t(DeviceTypeNAS), int64_t(0)}) {
    if (chosen >= 0) tabs.setSelectedDeviceType(chosen);
    fromTheStart.setSelectedDeviceType(tabs.selectedDeviceType());
    const QImage later = tabs.grab().toImage(), early = fromTheStart.grab().toImage();
    for (const int64_t pill : {int64_t(0), int64_t(1), int64_t(DeviceTypeNAS)}) {
      const QPushButton* b = tabs.button(pill);
      const QPoint at(b->x() + 8, b->y() + b->height() / 2);
      ASSERT_EQ(fromTheStart.button(pill)->geometry(), b->geometry());
      EXPECT_EQ(later.pixelColor(at), early.pixelColor(at)) << "chose " << chosen << ", pill " << pill;
    }
  }
}

TEST(DeviceTabView, ATapActsOnlyOnTheCurrentTabAndSelectorsOfThatTabFollow) {
  defaults().setInteger(1, kSelectedTabTypeKey);
  DeviceTabView first, second, other;
  Delegate delegate;
  first.setDelegate(&delegate);
  first.setVcMode(VCModeNormal);
  second.setVcMode(VCModeNormal);
  defaults().setInteger(0, kSelectedTabTypeKey);
  other.setVcMode(VCModeNormal);
  ASSERT_EQ(first.tabType(), 1);
  ASSERT_EQ(other.tabType(), 0);
  defaults().setInteger(1, kSelectedTabTypeKey);

  shelltest::PostRecorder recorder({DeviceTabDidSelectDeviceTypeNotification}, {DeviceTabSelectDeviceTypeUserInfoKey});
  // The home tab's selector is not on screen: its tap changes nothing and posts nothing.
  other.button(1)->click();
  EXPECT_TRUE(recorder.posts.empty());
  EXPECT_EQ(other.selectedDeviceType(), 0);
  EXPECT_TRUE(defaults().objectForKey(kHomeSelectedDeviceTypeKey).isNull());

  first.button(1)->click();
  EXPECT_EQ(first.selectedDeviceType(), 1);
  EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 1);
  EXPECT_EQ(delegate.chosen, (std::vector<int64_t>{1}));
  ASSERT_EQ(recorder.posts.size(), 1u) << "the follower does not post in turn";
  EXPECT_EQ(recorder.posts[0].sender, &first);
  EXPECT_EQ(recorder.posts[0].value, 1);
  EXPECT_EQ(second.selectedDeviceType(), 1) << "the other selector of the same tab follows";
  EXPECT_EQ(other.selectedDeviceType(), 0) << "a selector of another tab does not";
}

TEST(DeviceTabView, ReturningToItsTabRestoresTheStoredSource) {
  defaults().setInteger(1, kSelectedTabTypeKey);
  DeviceTabView view;
  view.setVcMode(VCModeNormal);
  defaults().setInteger(1, kLibrarySelectedDeviceTypeKey);
  auto& center = platform::NotificationCenter::defaultCenter();
  center.post(BottomTabChanged, nullptr, {{ChangeTabUserInfoKey, platform::Value(0)}});
  EXPECT_EQ(view.selectedDeviceType(), 0) << "another tab's change leaves it";
  center.post(BottomTabChanged, nullptr, {{ChangeTabUserInfoKey, platform::Value(1)}});
  EXPECT_EQ(view.selectedDeviceType(), 1);
  defaults().removeObject(kLibrarySelectedDeviceTypeKey);
  center.post(BottomTabChanged, nullptr, {{ChangeTabUserInfoKey, platform::Value(1)}});
  EXPECT_EQ(view.selectedDeviceType(), 0) << "nothing stored reads as 0";
}

// The library tab's network button opens the media-server list over the tabs. The tab keeps
// its own source: nothing stores or announces source 2, so the library's lists are as they were
// when the user comes back, also after another tab and back.
TEST(DeviceTabView, TheNetworkButtonOpensTheMediaServerListOverTheTab) {
  shelltest::ServicesScope scope;
  scope.services.servers = 1;
  defaults().setInteger(1, kLibrarySelectedDeviceTypeKey);
  auto host = std::make_unique<ui::PresentationHost>();
  host->resize(375, 667);
  host->show();
  shell::TopTabViewController* tabs = shell::ShellFrame::install(host.get());
  host->beginAppearanceTransition(true, false);
  host->endAppearanceTransition();
  shelltest::drain();
  tabs->itemButton(TabTypeLibrary)->click();
  shelltest::drain();
  auto* library = dynamic_cast<shell::ListContainerViewController*>(tabs->currentStack()->topScreen());
  ASSERT_NE(library, nullptr);
  DeviceTabView* selector = library->topDeviceTabView();
  ASSERT_TRUE(selector->isVisible());
  QPushButton* network = selector->button(DeviceTypeNAS);
  ASSERT_TRUE(network->isVisible());
  EXPECT_EQ(network->text(), DeviceTabView::buttonTitle(DeviceTypeNAS));

  const int64_t tabSource = tabs->deviceType();
  shelltest::PostRecorder recorder({upperTabChanged, DeviceTabDidSelectDeviceTypeNotification},
                                   {DeviceTabSelectDeviceTypeUserInfoKey});
  network->click();
  shelltest::drain();
  auto* root = qobject_cast<ui::NavStack*>(host->root());
  ASSERT_EQ(root->count(), 2u);
  auto* covering = qobject_cast<shell::TopNoTabViewController*>(root->topScreen());
  ASSERT_NE(covering, nullptr);
  EXPECT_EQ(covering, tabs->topNASVC());
  auto* servers = dynamic_cast<shell::ListContainerViewController*>(covering->nc()->topScreen());
  ASSERT_NE(servers, nullptr);
  EXPECT_EQ(servers->viewType(), ViewTypeNASDeviceList);
  EXPECT_EQ(servers->deviceType(), DeviceTypeNAS);
  EXPECT_TRUE(servers->isVisible());
  EXPECT_TRUE(recorder.posts.empty()) << "the tab's lists are not told of another source";
  EXPECT_EQ(defaults().integerForKey(kLibrarySelectedDeviceTypeKey, -1), 1);
  EXPECT_EQ(selector->selectedDeviceType(), 1);
  EXPECT_EQ(tabs->deviceType(), tabSource);

  // Back, to another tab and to the library again: its lists take the imported files again.
  root->pop(false);
  shelltest::drain();
  tabs->itemButton(TabTypeHome)->click();
  tabs->itemButton(TabTypeLibrary)->click();
  shelltest::drain();
  ASSERT_FALSE(recorder.posts.empty());
  EXPECT_EQ(recorder.posts.back().name, upperTabChanged);
  EXPECT_EQ(recorder.posts.back().value, 1);
  EXPECT_EQ(selector->selectedDeviceType(), 1);
  host.reset();
  shelltest::drain();
}
