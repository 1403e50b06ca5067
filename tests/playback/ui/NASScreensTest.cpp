// The media-server screens in their list containers over the fake network: the server list
// (rows, empty text, following the list, a row opening the server's root), a container screen
// (the progress while the first page loads, pages following the scroll with the offset kept, a
// failure's empty text, folders opening the next container, a song playing the loaded songs
// from it with the playing mark following), artwork asked of the cache and shown once loaded,
// and the external-storage stand-in reaching the server list.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <vector>

#include "NASTestSupport.h"
#include "fakes/FakeHttpServer.h"
#include "library/loading/ArtworkImageCacheManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/model/ImageCacheItem.h"
#include "library/model/NASObjectItem.h"
#include "library/model/OVUtilityMediaItem.h"
#include "playback/control/ControllerTestSupport.h"
#include "playback/ui/ExternalStorageEntryScreen.h"
#include "playback/ui/NASCellRenderers.h"
#include "playback/ui/NASImages.h"
#include "playback/ui/NetworkDevices.h"
#include "playback/ui/OvNASDeviceListViewController.h"
#include "playback/ui/OvNASDeviceObjectListViewController.h"
#include "playback/ui/PlaybackScreens.h"
#include "platform/Image.h"
#include "platform/OperationQueue.h"
#include "screens/meters/RateMeterView.h"
#include "shell/container/ListContainerViewController.h"
#include "shell/container/TabContentsNavigationController.h"
#include "ui/kit/NavStack.h"
#include "ui/kit/Settle.h"
#include "ui/stores/ImageStore.h"
#include "ui/table/SectionListView.h"
#include "ui/table/TableView.h"
#include "ui/kit/Scheduler.h"
#include "fakes/ManualScheduler.h"

namespace {

using nastest::kServerUDN;
using nastest::runUntil;
using playbackui::OvNASDeviceListViewController;
using playbackui::OvNASDeviceObjectListViewController;

// A red square, as a server's album art.
std::vector<uint8_t> redSquareJpeg() {
  platform::Data pixels(64 * 64 * 4);
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = 255, pixels[i + 3] = 255;
  auto image = platform::Image::fromPixels(64, 64, std::move(pixels));
  EXPECT_TRUE(image);
  return image ? image->jpegRepresentation(0.9).value_or(platform::Data{}) : platform::Data{};
}

struct Shown {
  std::unique_ptr<shell::TabContentsNavigationController> stack;
  shell::ListContainerViewController* container = nullptr;
};

class NASScreens : public ::testing::Test {
 protected:
  NASScreens() {
    playbackui::registerPlaybackScreens();
    devices = {network.manager.get(), network.renderers.get(), network.servers.get()};
    playbackui::installNetworkDevices(&devices);
    shell::installListPlayManager(controller.manager.get());
  }
  ~NASScreens() override {
    shown.stack.reset();
    ui::settle();
    shell::installListPlayManager(nullptr);
    playbackui::installNetworkDevices(nullptr);
  }

  void show(ViewType type, std::shared_ptr<BaseMediaQueryFilter> filter = nullptr) {
    shown.container = new shell::ListContainerViewController(type);
    shown.container->setFilter(std::move(filter));
    shown.container->setDeviceType(DeviceTypeNAS);
    shown.stack = std::make_unique<shell::TabContentsNavigationController>(shown.container);
    shown.stack->resize(390, 600);
    shown.stack->show();
    // The tab's stack appears, and with it the screen on top (and later each one pushed).
    shown.stack->beginAppearanceTransition(true, false);
    shown.stack->endAppearanceTransition();
    ui::settle();
  }
  OvNASDeviceObjectListViewController* showContainer(const std::string& objectId) {
    show(ViewTypeNASDeviceObjectList, std::make_shared<NASDeviceContentDirectoryFilter>(kServerUDN, objectId));
    auto* screen = qobject_cast<OvNASDeviceObjectListViewController*>(shown.container->contentVC());
    EXPECT_NE(screen, nullptr);
    return screen;
  }
  // Waits until no page is under way and the screen has shown what came.
  void waitForPages(OvNASDeviceObjectListViewController& screen) {
    ASSERT_TRUE(runUntil([&] {
      ui::settle();
      return !screen.model()->isBrowsing();
    }));
    ui::settle();
  }
  // The container on top of the stack.
  shell::ListContainerViewController* top() const {
    auto screens = shown.stack->screens();
    return screens.empty() ? nullptr : qobject_cast<shell::ListContainerViewController*>(screens.back());
  }

  nastest::Network network;
  playbackui::NetworkDevices devices;
  controltest::Controller controller;
  Shown shown;
};

TEST_F(NASScreens, ServerListRowsEmptyTextAndOpeningAServer) {
  show(ViewTypeNASDeviceList);
  auto* list = qobject_cast<OvNASDeviceListViewController*>(shown.container->contentVC());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->numberOfRows(0), 0);
  EXPECT_TRUE(list->emptyLabel()->isVisible());
  EXPECT_EQ(list->emptyLabel()->text(), QStringLiteral("No media server found on the network"));
  EXPECT_FALSE(list->searchCell());

  // The list follows the servers while it shows (sorted by name).
  network.addServer(kServerUDN, "Shelf Server");
  network.addServer("uuid:5e0e0000-0000-4000-8000-0000000000b2", "Attic NAS");
  ui::settle();
  ASSERT_EQ(list->numberOfRows(0), 2);
  EXPECT_FALSE(list->emptyLabel()->isVisible());
  EXPECT_EQ(list->cellData({0, 0}).value<NASDeviceCellContent>().title, "Attic NAS");
  EXPECT_EQ(list->cellData({0, 1}).value<NASDeviceCellContent>().title, "Shelf Server");

  // A row beyond the list selects nothing; a server's row opens its root container.
  list->didSelectRow({0, 5});
  ui::settle();
  EXPECT_EQ(shown.stack->screens().size(), 1u);
  list->didSelectRow({0, 1});
  ui::settle();
  ASSERT_EQ(shown.stack->screens().size(), 2u);
  auto* next = top();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->viewType(), ViewTypeNASDeviceObjectList);
  auto* filter = dynamic_cast<NASDeviceContentDirectoryFilter*>(next->contentVC()->filter().get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->udn(), kServerUDN);
  EXPECT_EQ(filter->objectId(), "");
  // The pushed container asks for its first page as it appears.
  auto* root = qobject_cast<OvNASDeviceObjectListViewController*>(next->contentVC());
  ASSERT_NE(root, nullptr);
  EXPECT_TRUE(runUntil([&] {
    ui::settle();
    return root->model() && root->model()->dataSource();
  }));
  ASSERT_FALSE(network.mediaServer.requests().empty());
  EXPECT_EQ(network.mediaServer.requests().back().objectId, "0");
}

TEST_F(NASScreens, AContainerLoadsItsPagesAsItScrolls) {
  network.addServer();
  network.mediaServer.fillTracks("0", 300);
  network.mediaServer.hold();
  auto* screen = showContainer("");
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(runUntil([&] { return network.mediaServer.waiting() == 1; }));
  EXPECT_TRUE(screen->oProgressView()->isVisible());
  EXPECT_FALSE(screen->emptyLabel()->isVisible());
  network.mediaServer.open();
  waitForPages(*screen);
  EXPECT_FALSE(screen->oProgressView()->isVisible());
  ASSERT_EQ(screen->numberOfRows(0), 50);
  EXPECT_EQ(screen->cellKind({0, 0}), QStringLiteral("NASSongCell"));

  // Scrolled to the end, the next page comes and the rows stay where they were.
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  bar->setValue(bar->maximum());
  const int offset = bar->value();
  ASSERT_GT(offset, 0);
  waitForPages(*screen);
  ASSERT_EQ(screen->numberOfRows(0), 100);
  EXPECT_EQ(bar->value(), offset);
  EXPECT_EQ(screen->model()->scrollOffsetY(), offset);
  // Near the top nothing more is asked for.
  bar->setValue(0);
  waitForPages(*screen);
  EXPECT_EQ(network.mediaServer.requests().size(), 2u);
}

TEST_F(NASScreens, AFailedPageShowsTheEmptyText) {
  network.addServer();
  network.mediaServer.fillTracks("0", 10);
  network.mediaServer.failNext(NASDeviceObjectListModel::kRetryCount + 1);
  auto* screen = showContainer("");
  waitForPages(*screen);
  EXPECT_EQ(screen->numberOfRows(0), 0);
  EXPECT_TRUE(screen->emptyLabel()->isVisible());
  EXPECT_EQ(screen->emptyLabel()->text(), QStringLiteral("No songs"));
  EXPECT_FALSE(screen->oProgressView()->isVisible());
}

TEST_F(NASScreens, FoldersOpenTheirContainerAndSongsPlayTheLoadedSongs) {
  network.addServer();
  std::vector<FakeMediaServer::Object> objects{FakeMediaServer::folder("c/sub", "Disc 2")};
  for (int n = 1; n <= 70; ++n)
    objects.push_back(FakeMediaServer::track("c/" + std::to_string(n), "Song " + std::to_string(n),
                                             "http://10.77.0.1:8200/MediaItems/" + std::to_string(n) + ".flac"));
  network.mediaServer.setContainer("c", objects);
  auto* screen = showContainer("c");
  waitForPages(*screen);
  ASSERT_EQ(screen->numberOfRows(0), 50);
  EXPECT_EQ(screen->cellKind({0, 0}), QStringLiteral("NASFolderCell"));
  EXPECT_EQ(screen->cellData({0, 0}).value<NASFolderCellContent>().title, "Disc 2");

  // A song: the 49 loaded songs play from the tapped one, and only its row shows the mark.
  screen->didSelectRow({0, 3});
  ui::settle();
  const auto& queue = controller->originalMediaItems();
  ASSERT_EQ(queue.size(), 49u);
  auto playing = controller->selectedMediaItem();
  ASSERT_NE(playing, nullptr);
  EXPECT_EQ(playing->title().value_or(""), "Song 3");
  for (int row = 1; row < 6; ++row)
    EXPECT_EQ(screen->cellData({0, row}).value<NASSongCellContent>().playing, row == 3) << row;
  // Its row carries the song meter where the duration was.
  ui::TableView* table = screen->tableView();
  // The list painted again (here no engine announces the song, whose notice reloads it).
  table->view()->viewport()->repaint();
  auto* mark = qobject_cast<meters::SongWaveformView*>(table->playingMark());
  ASSERT_NE(mark, nullptr);
  EXPECT_TRUE(mark->isVisible());
  const QRect row3 = table->view()->visualRect(table->model()->indexFor({0, 3}));
  EXPECT_TRUE(row3.contains(mark->pos())) << mark->pos().y() << " in " << row3.y();
  EXPECT_GT(mark->x(), row3.width() * 3 / 4);

  // A folder: its container is pushed with this server and the folder's id.
  screen->didSelectRow({0, 0});
  ui::settle();
  auto* next = top();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->viewType(), ViewTypeNASDeviceObjectList);
  auto* filter = dynamic_cast<NASDeviceContentDirectoryFilter*>(next->contentVC()->filter().get());
  ASSERT_NE(filter, nullptr);
  EXPECT_EQ(filter->udn(), kServerUDN);
  EXPECT_EQ(filter->objectId(), "c/sub");
}

// A scroll report between a page's arrival and the reload that shows it (a restore of the offset
// queued before the page came, run late on a busy machine) finds no rows in the table: that is
// no list ending in sight, and it asks for no second page.
TEST_F(NASScreens, AScrollReportBeforeThePageIsShownAsksForNoMore) {
  network.addServer();
  std::vector<FakeMediaServer::Object> objects;
  for (int n = 1; n <= 70; ++n)
    objects.push_back(FakeMediaServer::track("c/" + std::to_string(n), "Song " + std::to_string(n),
                                             "http://10.77.0.1:8200/MediaItems/" + std::to_string(n) + ".flac"));
  network.mediaServer.setContainer("c", objects);
  ManualScheduler later;  // the screens' delayed calls (the table's reload) run when the test says
  ui::Scheduler::setMain(&later);
  struct Restore {
    ~Restore() { ui::Scheduler::setMain(nullptr); }
  } restore;
  auto* screen = showContainer("c");
  ASSERT_NE(screen, nullptr);
  ASSERT_TRUE(runUntil([&] {
    ui::settle();
    return screen->numberOfRows(0) > 0 && !screen->model()->isBrowsing();
  }));
  QAbstractItemView* view = screen->tableView()->view();
  ASSERT_FALSE(view->visualRect(screen->tableView()->model()->indexFor({0, 0})).isValid())
      << "the table already shows the page";
  screen->scrollViewDidScroll();
  later.advance(std::chrono::milliseconds(0));
  waitForPages(*screen);
  later.advance(std::chrono::milliseconds(0));
  waitForPages(*screen);
  ASSERT_TRUE(view->visualRect(screen->tableView()->model()->indexFor({0, 0})).isValid());
  EXPECT_EQ(screen->numberOfRows(0), 50);
}

TEST_F(NASScreens, RowsAskTheArtworkCacheAndShowWhatItLoads) {
  network.addServer();
  FakeHttpServer http;
  http.serve("art.jpg", redSquareJpeg());
  FakeMediaServer::Object folder = FakeMediaServer::folder("f/1", "With art");
  folder.albumArt = {{http.url("art.jpg"), "JPEG_LRG"}};
  network.mediaServer.setContainer("f", {folder, FakeMediaServer::folder("f/2", "Without art")});
  auto* screen = showContainer("f");
  waitForPages(*screen);
  // The painted row asked the cache for the album art; once it is in, the row shows it.
  const int side = playbackui::kNASIconPoints;
  ASSERT_TRUE(runUntil([&] {
    screen->tableView()->view()->viewport()->repaint();
    ui::settle();
    return ArtworkImageCacheManager::sharedManager().cacheImageWithMediaItem(ImageCacheItem(http.url("art.jpg")), side,
                                                                            side) != nullptr;
  }));
  screen->tableView()->view()->viewport()->repaint();
  const QImage shot = screen->tableView()->view()->viewport()->grab().toImage();
  const QColor centre = shot.pixelColor(10 + side / 2, playbackui::NASFolderCellRenderer::kHeight / 2);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);
  ASSERT_EQ(http.requests().size(), 1u);

  // The row without art shows the program's own folder image, as it is.
  ASSERT_TRUE(ui::ImageStore::exists(QStringLiteral("listicon_folder")));
  const int rowHeight = playbackui::NASFolderCellRenderer::kHeight;
  const QRect box(10, QRect(0, rowHeight, 1, rowHeight).center().y() - side / 2, side, side);
  const double ratio = shot.devicePixelRatio();
  const QImage shown = shot.copy(QRect(box.topLeft() * ratio, box.size() * ratio));
  QImage expected(shown.size(), QImage::Format_RGB32);
  expected.fill(shot.pixelColor(QPoint(2, rowHeight + 2) * ratio));
  {
    QPainter painter(&expected);
    painter.drawPixmap(QRect(QPoint(0, 0), shown.size()),
                       ui::ImageStore::named(QStringLiteral("listicon_folder"), box.size(), ratio));
  }
  int differing = 0;
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor a = shown.pixelColor(x, y), b = expected.pixelColor(x, y);
      if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 6) ++differing;
    }
  EXPECT_EQ(differing, 0);
}

// A song's cover whose server was busy when its row was painted is asked for again once the row
// comes back into sight, and shows; while the row stays in sight its repaints ask nothing.
TEST_F(NASScreens, ACoverWhoseServerWasBusyIsAskedAgainWhenItsRowComesBack) {
  network.addServer();
  FakeHttpServer http;
  std::vector<FakeMediaServer::Object> songs;
  for (int n = 1; n <= 40; ++n) {
    const std::string number = std::to_string(n);
    auto song = FakeMediaServer::track("s/" + number, "Song " + number, "http://10.0.0.1/" + number + ".flac");
    http.serve("cover-" + number + ".jpg", redSquareJpeg());
    song.albumArt = {{http.url("cover-" + number + ".jpg"), "JPEG_TN"}};
    songs.push_back(std::move(song));
  }
  FakeHttpServer::Faults busy;
  busy.status = 503;
  http.setFaults(busy);
  network.mediaServer.setContainer("s", std::move(songs));
  auto* screen = showContainer("s");
  waitForPages(*screen);
  ASSERT_EQ(screen->numberOfRows(0), 40);
  QWidget* viewport = screen->tableView()->view()->viewport();
  const platform::OperationQueue& loads = ArtworkImageCacheManager::sharedManager().operationQueue();
  auto fetchesOfFirst = [&] {
    size_t count = 0;
    for (const auto& request : http.requests()) count += request.path == "/cover-1.jpg";
    return count;
  };
  // Whole repaints of the rows in sight, until the loads they asked for have come back.
  auto paintUntilLoaded = [&] {
    return runUntil([&] {
      viewport->repaint();
      ui::settle();
      return loads.operationCount() == 0;
    });
  };
  ASSERT_TRUE(runUntil([&] {
    viewport->repaint();
    ui::settle();
    return fetchesOfFirst() == 1 && loads.operationCount() == 0;
  }));
  ui::settle();
  const auto first = screen->cellData({0, 0}).value<NASSongCellContent>().item;
  ASSERT_NE(first, nullptr);
  const int side = playbackui::kNASIconPoints;
  auto& cache = ArtworkImageCacheManager::sharedManager();
  EXPECT_EQ(cache.cacheImageWithMediaItem(*first, side, side), nullptr);

  // The row stays in sight: its repaints ask nothing, neither while the server is busy nor after.
  ASSERT_TRUE(paintUntilLoaded());
  http.setFaults({});
  ASSERT_TRUE(paintUntilLoaded());
  ASSERT_TRUE(paintUntilLoaded());
  EXPECT_EQ(fetchesOfFirst(), 1u);

  // Scrolled away and back: asked again, and the row shows the cover.
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  bar->setValue(bar->maximum());
  ASSERT_TRUE(paintUntilLoaded());
  bar->setValue(0);
  ASSERT_TRUE(runUntil([&] {
    viewport->repaint();
    ui::settle();
    return cache.cacheImageWithMediaItem(*first, side, side) != nullptr;
  })) << fetchesOfFirst() << " fetches of the first row's cover";
  EXPECT_EQ(fetchesOfFirst(), 2u);
  viewport->repaint();
  const QImage shot = viewport->grab().toImage();
  const QColor centre = shot.pixelColor(10 + side / 2, playbackui::NASSongCellRenderer::kHeight / 2);
  EXPECT_GT(centre.red(), 200);
  EXPECT_LT(centre.green(), 60);
}

// Scrolled as the wheel scrolls it, a few rows at a time, a list paints only the band that comes
// into sight: a row whose cover's server was busy still asks again when it comes back, once.
TEST_F(NASScreens, ACoverWhoseServerWasBusyIsAskedAgainWhenTheWheelBringsItsRowBack) {
  network.addServer();
  FakeHttpServer http;
  std::vector<FakeMediaServer::Object> songs;
  for (int n = 1; n <= 48; ++n) {
    const std::string number = std::to_string(n);
    auto song = FakeMediaServer::track("w/" + number, "Tune " + number, "http://10.0.0.1/w" + number + ".flac");
    http.serve("wheel-" + number + ".jpg", redSquareJpeg());
    song.albumArt = {{http.url("wheel-" + number + ".jpg"), "JPEG_TN"}};
    songs.push_back(std::move(song));
  }
  FakeHttpServer::Faults busy;
  busy.status = 503;
  http.setFaults(busy);
  network.mediaServer.setContainer("w", std::move(songs));
  auto* screen = showContainer("w");
  waitForPages(*screen);
  ASSERT_EQ(screen->numberOfRows(0), 48);
  QWidget* viewport = screen->tableView()->view()->viewport();
  const platform::OperationQueue& loads = ArtworkImageCacheManager::sharedManager().operationQueue();
  auto fetchesOfFirst = [&] {
    size_t count = 0;
    for (const auto& request : http.requests()) count += request.path == "/wheel-1.jpg";
    return count;
  };
  ASSERT_TRUE(runUntil([&] {
    viewport->repaint();
    ui::settle();
    return fetchesOfFirst() == 1 && loads.operationCount() == 0;
  }));
  ui::settle();

  // Down to the end while the server is still busy, and back once it is not, three rows at a time, the list painting as it does by itself.
  QScrollBar* bar = screen->tableView()->view()->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  auto scrollTo = [&](int target) {
    const int step = 3 * playbackui::NASSongCellRenderer::kHeight;
    while (bar->value() != target) {
      bar->setValue(target > bar->value() ? std::min(target, bar->value() + step) : std::max(target, bar->value() - step));
      ui::settle();
    }
  };
  scrollTo(bar->maximum());
  ASSERT_TRUE(runUntil([&] {
    ui::settle();
    return loads.operationCount() == 0;
  }));
  http.setFaults({});
  scrollTo(0);
  const auto first = screen->cellData({0, 0}).value<NASSongCellContent>().item;
  ASSERT_NE(first, nullptr);
  const int side = playbackui::kNASIconPoints;
  auto& cache = ArtworkImageCacheManager::sharedManager();
  EXPECT_TRUE(runUntil([&] {
    ui::settle();
    return cache.cacheImageWithMediaItem(*first, side, side) != nullptr;
  })) << fetchesOfFirst() << " fetches of the first row's cover";
  EXPECT_EQ(fetchesOfFirst(), 2u);
}

// Each placeholder a row or the device dialog names is one of the program's own images.
TEST(NASImages, EveryPlaceholderIsTheProgramsOwnImage) {
  for (const char* name : {"listicon_wireless", "listicon_folder", "noimage_s", "btn_h_speaker_off"}) {
    EXPECT_TRUE(ui::ImageStore::exists(QString::fromLatin1(name))) << name;
    EXPECT_EQ(playbackui::nasImage(name, {32, 32}, 2.0).toImage(),
              ui::ImageStore::named(QString::fromLatin1(name), {32, 32}, 2.0).toImage())
        << name;
  }
}

TEST_F(NASScreens, TheExternalStorageStandInOpensTheServerList) {
  network.addServer();
  show(ViewTypeExternalStorageView);
  auto* entry = qobject_cast<playbackui::ExternalStorageEntryScreen*>(shown.container->contentVC());
  ASSERT_NE(entry, nullptr);
  entry->oNASDeviceListBtn()->click();
  ui::settle();
  auto* next = top();
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->viewType(), ViewTypeNASDeviceList);
  auto* list = qobject_cast<OvNASDeviceListViewController*>(next->contentVC());
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->numberOfRows(0), 1);
}

}  // namespace

// A server's row is its icon and name only: nothing is drawn at its right end (a folder's row has
// the arrow).
TEST(NASRows, AServersRowHasNoArrow) {
  playbackui::NASDeviceCellRenderer renderer(nullptr);
  NASDeviceCellContent cell;
  cell.title = "NAS";
  QImage image(390, playbackui::NASDeviceCellRenderer::kHeight, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    renderer.paint(painter, image.rect(), QVariant::fromValue(cell), ui::CellState{});
  }
  const QColor ground = image.pixelColor(image.width() - 2, 2);
  for (int x = image.width() - 60; x < image.width(); ++x)
    for (int y = 5; y < image.height() - 5; ++y)
      ASSERT_EQ(image.pixelColor(x, y), ground) << "ink at " << x << "," << y;
}
