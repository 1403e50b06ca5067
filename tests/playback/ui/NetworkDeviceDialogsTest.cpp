// The network device dialogs over the fake network: the update dialog's sections, headers,
// separators and names (the maker's DACs without the maker's name), the "no device" text, the
// list following both device lists while it shows, a server's icon loaded through the artwork
// cache, the update button on the live play controller and discovery, and the close button;
// the about dialog's button telling its handler and closing.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolTip>

#include "NASTestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/ImageCacheItem.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/ui/AboutNetworkPlayDialogView.h"
#include "playback/ui/NetworkDeviceCellRenderer.h"
#include "playback/ui/NetworkDeviceUpdateDialogView.h"
#include "playback/ui/NetworkDevices.h"
#include "platform/Image.h"
#include "shell/list/OvTableViewController.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Settle.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"

namespace {

using nastest::runUntil;
using playbackui::AboutNetworkPlayDialogView;
using playbackui::NetworkDeviceUpdateDialogView;

// Each test gets its own network, controller and host window, but the dialogs reach them through
// process-wide settings. The constructor installs pointers to this fixture's members and the
// destructor takes them out again, so nothing points at a destroyed fixture when the next test
// starts.
class NetworkDeviceDialogs : public ::testing::Test {
 protected:
  NetworkDeviceDialogs() {
    window.resize(390, 700);
    window.show();
    DialogBaseView::setHostWindow(&window);
    // These are plain pointers into the network, which keeps ownership. The fields are declared in
    // the order network, then devices, so devices is destroyed first.
    devices = {network.manager.get(), network.renderers.get(), network.servers.get()};
    playbackui::installNetworkDevices(&devices);
    shell::installListPlayManager(controller.manager.get());
  }
  ~NetworkDeviceDialogs() override {
    // The dialog is closed without animation and the events settle while the host window, play
    // manager and device lists are still installed. Clearing those first would let a dialog that
    // is still open run without them.
    if (dialog) dialog->dismissWithAnimated(false);
    ui::settle();
    DialogBaseView::setHostWindow(nullptr);
    shell::installListPlayManager(nullptr);
    playbackui::installNetworkDevices(nullptr);
    // One test sets this mark. Clearing it here keeps it from reaching later tests even when that
    // test stops early.
    playbackui::setNeedUPnPMgrInit(false);
  }
  // The reference is good only while the dialog lives. A test that closes it must look at the
  // guarded pointer afterwards, which turns null once Qt deletes the widget.
  NetworkDeviceUpdateDialogView& open() {
    dialog = NetworkDeviceUpdateDialogView::show();
    ui::settle();
    return *dialog;
  }
  // Reads the cells through the dialog's own data calls and returns copies. A result does not
  // follow later changes, so a test calls this again after adding a device. An empty section gives
  // an empty vector.
  std::vector<NetworkDeviceCellContent> rows(int section) {
    std::vector<NetworkDeviceCellContent> out;
    for (int row = 0; row < dialog->numberOfRows(section); ++row)
      out.push_back(dialog->cellData({section, row}).value<NetworkDeviceCellContent>());
    return out;
  }

  QWidget window;
  nastest::Network network;
  playbackui::NetworkDevices devices;
  controltest::Controller controller;
  QPointer<NetworkDeviceUpdateDialogView> dialog;
};

TEST_F(NetworkDeviceDialogs, NoDeviceShowsOnlyTheText) {
  auto& view = open();
  EXPECT_TRUE(view.isVisible());
  EXPECT_FALSE(view.oTableView()->isVisible());
  EXPECT_TRUE(view.oNoDeviceLbl()->isVisible());
  // A device found while it shows replaces the text with the list.
  network.addServer();
  ui::settle();
  EXPECT_TRUE(view.oTableView()->isVisible());
  EXPECT_FALSE(view.oNoDeviceLbl()->isVisible());
  // Section 1 holds the servers and section 0 the renderers, so the added server is counted here.
  EXPECT_EQ(view.numberOfRows(1), 1);
}

TEST_F(NetworkDeviceDialogs, RenderersAboveServersWithTheirHeadersAndSeparators) {
  // The maker's name is lower case on purpose. By code point 'K' (0x4B) comes before 'b' (0x62),
  // so "Kitchen" leads. Sorted by the shown names, "DA-1 Lounge" would come first, so the order
  // below also proves that sorting uses the full friendly name.
  network.addRenderer("uuid:r1", "brevant DA-1 Lounge");
  network.addRenderer("uuid:r2", "Kitchen");
  auto& view = open();
  // Renderers only: every row has its separator, the servers' section no header.
  EXPECT_EQ(view.headerHeight(0), 22);
  EXPECT_EQ(view.headerHeight(1), 0);
  EXPECT_EQ(view.headerTitle(0), QStringLiteral("Network Players"));
  // In the list's order (by friendly name, code point order).
  auto renderers = rows(0);
  ASSERT_EQ(renderers.size(), 2u);
  EXPECT_EQ(renderers[0].title, "Kitchen");
  EXPECT_EQ(renderers[1].title, "DA-1 Lounge");
  EXPECT_EQ(renderers[1].image, "btn_h_speaker_off");
  EXPECT_FALSE(renderers[0].separateHidden);
  EXPECT_FALSE(renderers[1].separateHidden);

  network.addServer(nastest::kServerUDN, "Shelf Server");
  ui::settle();
  EXPECT_EQ(view.headerHeight(1), 22);
  EXPECT_EQ(view.headerTitle(1), QStringLiteral("Network Library"));
  // The rows are read again because the earlier copies predate the server. Now that a server
  // section follows, the last renderer row hides its separator while the first keeps its own.
  renderers = rows(0);
  EXPECT_FALSE(renderers[0].separateHidden);
  EXPECT_TRUE(renderers[1].separateHidden);
  const auto servers = rows(1);
  ASSERT_EQ(servers.size(), 1u);
  EXPECT_EQ(servers[0].title, "Shelf Server");
  EXPECT_FALSE(servers[0].separateHidden);
  // The model's root has 2 rows although 3 devices are listed, which fits one root row for each
  // section with the devices beneath them.
  EXPECT_EQ(view.oTableView()->model()->rowCount(), 2);
}

// A name longer than the row is cut, shown whole as the row's tooltip; a short one has none.
TEST_F(NetworkDeviceDialogs, ALongDeviceNameShowsWholeAsItsTooltip) {
  const std::string longName = "Listening Room Network Player With A Very Long Friendly Name Indeed";
  network.addRenderer("uuid:r1", longName);
  network.addRenderer("uuid:r2", "Den");
  auto& view = open();
  QAbstractItemView* list = view.oTableView()->view();
  auto* model = view.oTableView()->model();
  list->viewport()->repaint();
  ui::settle();
  // Sends the tooltip event straight to the viewport, with the row's centre in both viewport and
  // global coordinates. Delivery is synchronous, so the text can be read on the next line. Hiding
  // the tip before and after keeps one row's text out of the next reading.
  const auto tipAt = [&](int row) {
    QToolTip::hideText();
    const QPoint at = list->visualRect(model->indexFor({0, row})).center();
    QHelpEvent help(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QApplication::sendEvent(list->viewport(), &help);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text;
  };
  const auto shown = rows(0);
  ASSERT_EQ(shown.size(), 2u);
  // The long row is found by its title, not by an assumed order, and 1 - longRow is the other of
  // the two. With "Den" sorted first, longRow is 1 and the short row is 0.
  const int longRow = shown[0].title == longName ? 0 : 1;
  // The short row is asked first, so no text from the long name can be left over when an empty tip
  // is expected.
  EXPECT_EQ(tipAt(1 - longRow), QString());
  EXPECT_EQ(tipAt(longRow), QString::fromStdString(longName));
}

TEST_F(NetworkDeviceDialogs, AServersIconComesThroughTheArtworkCache) {
  platform::Data pixels(48 * 48 * 4, 0);
  // The buffer is 48 * 48 * 4 = 9216 bytes, four for each pixel. Bytes 2 and 3 of every pixel
  // become 255 and the other two stay 0.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i + 2] = 255, pixels[i + 3] = 255;
  auto image = platform::Image::fromPixels(48, 48, std::move(pixels));
  ASSERT_TRUE(image);
  FakeHttpServer http;
  // The picture is served before the server is announced, so its address already answers when the
  // dialog first asks for it.
  http.serve("icon.jpg", *image->jpegRepresentation(0.9));
  network.addServer(nastest::kServerUDN, "Shelf Server", {{"/icon.jpg", http.url("icon.jpg"), "image/jpeg", 48, 48, 24}});
  auto& view = open();
  const auto servers = rows(1);
  ASSERT_EQ(servers.size(), 1u);
  // The cell holds its icon through a more general type, and the cache lookup below needs the
  // concrete item. The raw pointer stays valid because the copied rows in servers keep the item
  // alive.
  auto* icon = dynamic_cast<ImageCacheItem*>(servers[0].iconItem.get());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(icon->imageURL(), http.url("icon.jpg"));
  const int side = playbackui::kNetworkDeviceIconPoints;
  // The condition does work on each round: it repaints the list, settles the events and then asks
  // the cache for the picture at the row's icon size. The test therefore ends when the picture is
  // in the cache, not after a fixed delay.
  ASSERT_TRUE(runUntil([&] {
    view.oTableView()->view()->viewport()->repaint();
    ui::settle();
    return ArtworkImageCacheManager::sharedManager().cacheImageWithMediaItem(*icon, side, side) != nullptr;
  }));
}

// One button is taken through three states in turn: idle, a renderer chosen with nothing playing,
// and marked for a restart. The order matters, since the last state replaces the control point
// whose searches the first one counts.
TEST_F(NetworkDeviceDialogs, TheUpdateButtonOnThePlayerAndTheDiscovery) {
  network.addRenderer(nastest::kRendererUDN, "Kitchen");
  auto& view = open();
  auto point = network.stack->current();
  // Only growth is checked, so the test does not depend on how many searches one press sends.
  const size_t searchesBefore = point->searches().size();
  // Idle: the searches go out again.
  view.oUpdateBtn()->click();
  ui::settle();
  EXPECT_GT(point->searches().size(), searchesBefore);

  // A renderer chosen while nothing plays: the choice is cleared.
  controller.presentRenderers.insert(nastest::kRendererUDN);
  controller->setUdn(std::string(nastest::kRendererUDN));
  ASSERT_EQ(controller->playOutputMode(), 1);
  view.oUpdateBtn()->click();
  ui::settle();
  EXPECT_FALSE(controller->udn());

  // Marked for a restart: discovery goes off and on (a new control point) and the mark clears.
  playbackui::setNeedUPnPMgrInit(true);
  // Comparing the number of control points created shows a real restart, which checking that
  // discovery is enabled could not, as it may have been enabled all along.
  const int created = network.stack->created();
  view.oUpdateBtn()->click();
  ui::settle();
  EXPECT_GT(network.stack->created(), created);
  EXPECT_FALSE(playbackui::needUPnPMgrInit());
  EXPECT_TRUE(network.manager->enabled());
}

TEST_F(NetworkDeviceDialogs, TheCloseButtonDismisses) {
  auto& view = open();
  view.oCloseBtn()->click();
  ui::Anim::finishAll();
  ui::settle();
  // Both outcomes count as closed: the widget may already be deleted, leaving the pointer null, or
  // still exist and report itself dismissed. The null check must come first.
  EXPECT_TRUE(!dialog || dialog->isDisimised());
}

TEST_F(NetworkDeviceDialogs, TheAboutDialogTellsItsHandlerWhichButtonAndCloses) {
  struct Case {
    QPushButton* (AboutNetworkPlayDialogView::*button)() const;
    const char* title;
    int64_t tag;
  };
  // Both buttons go through the same steps, with a member function pointer choosing which one to
  // press. Each round opens a new dialog, since the press closes it.
  for (const Case& c : {Case{&AboutNetworkPlayDialogView::oSettingBtn, "Settings", 1},
                        Case{&AboutNetworkPlayDialogView::oOKBtn, "OK", 2}}) {
    SCOPED_TRACE(c.title);
    std::vector<int64_t> tags;
    QPointer<AboutNetworkPlayDialogView> about = AboutNetworkPlayDialogView::showWithAnimated(
        true, [&](DialogBaseView&, int64_t tag) { tags.push_back(tag); });
    ui::settle();
    ASSERT_TRUE(about);
    EXPECT_TRUE(about->isVisible());
    EXPECT_EQ(about->oTitleLbl()->text(), QStringLiteral("Playing on Network Devices"));
    EXPECT_FALSE(about->oMessageLbl()->text().isEmpty());
    QPushButton* button = (about->*c.button)();
    EXPECT_TRUE(button->isVisible());
    EXPECT_EQ(button->text(), QString::fromLatin1(c.title));
    button->click();
    ui::Anim::finishAll();
    ui::settle();
    // Comparing the whole vector checks the number of calls as well as the value. Pressing
    // "Settings" must leave exactly {1}, so a handler called twice would fail.
    EXPECT_EQ(tags, std::vector<int64_t>{c.tag});
    EXPECT_TRUE(!about || about->isDisimised());
  }
  // Without a handler the button only closes.
  QPointer<AboutNetworkPlayDialogView> bare = AboutNetworkPlayDialogView::showWithAnimated(false, nullptr);
  ui::settle();
  bare->oOKBtn()->click();
  ui::settle();
  EXPECT_TRUE(!bare || bare->isDisimised());
}

}  // namespace
