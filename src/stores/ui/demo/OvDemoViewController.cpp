/*
 * Lists the demo's introduction, songs and artist in three fixed sections and runs the download of
 * a clicked song. A click passes through didSelectRow to downloadItem, which checks the item and
 * the connection and asks for confirmation, and then to doDownload, which starts the transfer
 * under a progress dialog. Progress reaches the dialog through a shared, locked sink, while the
 * end of the transfer is handled on the main queue. While download_ is set, no other download
 * starts.
 */
#include "stores/ui/demo/OvDemoViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QVariantMap>
#include <mutex>

#include "platform/ConfigSettings.h"
#include "platform/MainQueue.h"
#include "platform/Reachability.h"
#include "settings/ui/rows/SettingCells.h"
#include "stores/demo/DemoSongs.h"
#include "stores/ui/demo/DemoCells.h"
#include "stores/ui/demo/DownloadProgressDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace storesui {

// The dialog the transfer's queue reports progress to, dropped on the main thread when the
// dialog goes; the lock keeps it from going during a report.
struct OvDemoViewController::ProgressSink {
  std::mutex mutex;
  DownloadProgressDialogView* dialog = nullptr;

  // The lock is held through the whole call, so a drop on another thread waits until the dialog
  // has taken the report.
  void report(int64_t written, int64_t expected) {
    std::lock_guard lock(mutex);
    if (dialog) dialog->requestUpdateProgress(written, expected);
  }
  // Once this returns no later report can reach the dialog, so it may be destroyed. Dropping twice
  // is harmless.
  void drop() {
    std::lock_guard lock(mutex);
    dialog = nullptr;
  }
};

namespace {

QString ids(const char* key) { return ui::Strings::ids(key); }

void notice(const char* titleKey) {
  OKCancelDialogView::showWithTitle(ids(titleKey), QString(), ids("IDS_BTN_OK"), QString(), nullptr);
}

}  // namespace

OvDemoViewController::OvDemoViewController(Environment environment, QWidget* parent)
    : shell::OvTableViewController(parent), environment_(std::move(environment)) {
  setHideSearchCell(true);
  // Items given by the environment win, even an empty list; the configured demo songs are used
  // only when none are given.
  downloadItems_ = environment_.items ? *environment_.items : DemoSongs::demoItems();
  // The about link's address is this computer's setting, as every maker's address is: the string
  // tables carry no address this program could open (a localised text naming none would open
  // nothing without a word).
  if (const auto address = platform::ConfigSettings::link(platform::ConfigSettings::Link::HighResAbout))
    aboutAddress_ = QString::fromStdString(*address);
}

OvDemoViewController::~OvDemoViewController() {
  // The transfer's callback shares ownership of the sink and may outlive this screen, so the sink
  // is detached here rather than relied on to go away.
  if (sink_) sink_->drop();
}

const std::vector<const char*>& OvDemoViewController::sectionSource() {
  static const std::vector<const char*> keys{"IDS_LBL_DEMO_ROW_START", "IDS_LBL_DEMO_ROW_SONG", "IDS_LBL_DEMO_ROW_ARTIST"};
  return keys;
}

std::optional<std::filesystem::path> OvDemoViewController::downloadFolder() const {
  return DemoDownload::downloadFolder(environment_.download);
}

int OvDemoViewController::numberOfRows(int section) const {
  switch (section) {
    case 0: return 2;
    // One row for the note, then one for each song, whatever the number of items that can be
    // downloaded.
    case 1: return 1 + int(DemoSongs::kCount);
    case 2: return 1;
    default: return 0;
  }
}

QString OvDemoViewController::cellKind(ui::IndexPath path) const {
  if (path.section == 0 && path.row == 0) return kDemoIntroCell;
  if (path.section == 0 && path.row == 1) return kDemoAboutCell;
  if (path.section == 1 && path.row == 0) return kDemoSongDescriptionCell;
  if (path.section == 1 && path.row >= 1 && path.row <= int(DemoSongs::kCount)) return kDemoSongCell;
  if (path.section == 2 && path.row == 0) return kDemoArtistCell;
  return QStringLiteral("Default");
}

QVariant OvDemoViewController::cellData(ui::IndexPath path) const {
  QVariantMap cell;
  const QString kind = cellKind(path);
  if (kind == kDemoIntroCell) {
    cell["first"] = ids("IDS_LBL_DEMO_MESSAGE1");
    cell["second"] = ui::Strings::formatIds("IDS_LBL_DEMO_MESSAGE4", {QStringLiteral("Orvalo")});
  } else if (kind == kDemoAboutCell) {
    cell["title"] = ids("IDS_LBL_DEMO_ABOUT");
  } else if (kind == kDemoSongDescriptionCell) {
    cell["mark"] = ids("IDS_LBL_DEMO_SONG_MARK");
    cell["text"] = ids("IDS_LBL_DEMO_SONG_NOTE");
  } else if (kind == kDemoSongCell) {
    // The rows stand whether or not a server is set; their names and sizes are the songs'.
    const DemoSongs::Entry& entry = DemoSongs::kEntries[size_t(path.row - 1)];
    cell["name"] = ids(entry.displayNameKey);
    cell["size"] = QString::fromLatin1(entry.displaySize);
    // True for the last song alone.
    cell["fullSeparator"] = path.row == int(DemoSongs::kCount);
  } else if (kind == kDemoArtistCell) {
    cell["first"] = ids("IDS_LBL_DEMO_ARTIST_NAME");
    cell["second"] = ids("IDS_LBL_DEMO_ARTIST_PROFILE");
  }
  return cell;
}

QString OvDemoViewController::headerTitle(int section) const {
  return section >= 0 && section < int(sectionSource().size()) ? ids(sectionSource()[size_t(section)]) : QString();
}

bool OvDemoViewController::isRowEnabled(ui::IndexPath path) const {
  return (path.section == 0 && path.row == 1) || (path.section == 1 && path.row >= 1);
}

void OvDemoViewController::didSelectRow(ui::IndexPath path) {
  // The selection is cleared at once, so a click acts like a button and leaves no row highlighted.
  if (tableView()) tableView()->view()->clearSelection();
  if (path.section == 0 && path.row == 1) {
    // Without the page's address set, a tap says so rather than doing nothing.
    if (aboutAddress_.isEmpty())
      notice("IDS_LBL_DIALOG_DEMO_ABOUT_NOT_CONFIGURED");
    else
      ui::openLink(aboutAddress_);
  } else if (path.section == 1 && path.row >= 1 && path.row <= int(DemoSongs::kCount)) {
    // The rows come from the fixed song table but the items may be fewer: with no items, a click
    // on row 1 finds 1 > 0 and shows the notice instead of reading past the end.
    if (size_t(path.row) > downloadItems_.size()) {
      notice("IDS_LBL_DIALOG_DEMO_NOT_CONFIGURED");
      return;
    }
    downloadItem(downloadItems_[size_t(path.row - 1)]);
  }
}

int OvDemoViewController::reachability() const {
  if (environment_.reachabilityStatus) return environment_.reachabilityStatus();
  return platform::Reachability().currentReachabilityStatus();
}

// Checks run from the cheapest outcome to the one needing an answer: a missing item is ignored, a
// file already there gives a notice, no connection fails at once, and only then is the user asked.
void OvDemoViewController::downloadItem(const std::shared_ptr<OvDemoItem>& item) {
  if (!item) return;
  if (DemoDownload::isDownloaded(*item, environment_.download)) {
    notice("IDS_LBL_DIALOG_DEMO_DOWNLOAD_ALREADY");
    return;
  }
  const int status = reachability();
  if (status == 0) {
    notice(kDemoDownloadFailedKey);
    return;
  }
  // Any status other than Wi-Fi or wired (1) and metered (2) ends here without a dialog.
  if (status != 1 && status != 2) return;
  QPointer<OvDemoViewController> self(this);
  OKCancelDialogView::showWithTitle(ids(status == 2 ? "IDS_LBL_DIALOG_DEMO_WIFI_DOWNLOAD" : "IDS_LBL_DIALOG_DEMO_DOWNLOAD"),
                                    QString(), ids("IDS_BTN_OK"), ids("IDS_BTN_CANCEL"),
                                    [self, item](DialogBaseView&, int64_t index) {
                                      // The answer comes later, when the screen may be gone, so
                                      // the pointer is checked first. Any button index but 1
                                      // leaves everything as it was.
                                      if (self && index == 1) self->doDownload(item);
                                    });
}

// Starts the transfer and ties its three lifetimes together: the dialog, the sink and the
// download. The sink must hold the dialog before the start, since reports may arrive from then on.
void OvDemoViewController::doDownload(const std::shared_ptr<OvDemoItem>& item) {
  // One download at a time: the dialog covers the screen until it ends.
  if (download_ || !downloadFolder()) return;
  auto* dialog = DownloadProgressDialogView::show();
  progressDialog_ = dialog;
  auto sink = std::make_shared<ProgressSink>();
  sink->dialog = dialog;
  sink_ = sink;
  // The dialog can also go by another way than the end of the transfer; its reports are then cut
  // off while the transfer itself goes on.
  connect(dialog, &QObject::destroyed, this, [sink] { sink->drop(); });
  QPointer<OvDemoViewController> self(this);
  download_ = DemoDownload::start(
      *item, environment_.download, [sink](int64_t written, int64_t expected) { sink->report(written, expected); },
      [self, sink](const std::string& key) {
        // Queued rather than run in place, so widgets are touched on the main thread and, even if
        // the transfer ends at once, download_ has been assigned before it is reset here.
        platform::MainQueue::async([self, sink, key] {
          // Detached before the screen is checked, so that reports stop even when the screen is
          // already gone.
          sink->drop();
          if (!self) return;
          if (self->progressDialog_) self->progressDialog_->dismissWithAnimated(true);
          self->progressDialog_ = nullptr;
          // Letting go of the download is what allows the next one to start.
          self->download_.reset();
          OKCancelDialogView::showWithTitle(ui::Strings::ids(key.c_str()), QString(), ui::Strings::ids("IDS_BTN_OK"),
                                            QString(), nullptr);
        });
      });
  // Nothing was started, so the dialog just shown is taken away without animation and download_
  // stays empty for another try.
  if (!download_) {
    sink->drop();
    dialog->dismissWithAnimated(false);
    progressDialog_ = nullptr;
  }
}

void OvDemoViewController::viewDidLoad() {
  registerDemoCellRenderers(*tableView());
  tableView()->registerRenderer(QStringLiteral("header"), std::make_shared<settingsui::SettingSectionRenderer>(kHeaderHeight));
  OvTableViewController::viewDidLoad();
}

void OvDemoViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  reloadData();
}

std::unique_ptr<BaseMediaQuery> OvDemoViewController::createMediaQuery() { return nullptr; }

DownloadProgressDialogView* OvDemoViewController::progressDialog() const { return progressDialog_; }

}  // namespace storesui
