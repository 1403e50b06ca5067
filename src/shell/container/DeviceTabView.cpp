#include "shell/container/DeviceTabView.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <algorithm>
#include <cmath>

#include "library/model/OVUtilityMediaItem.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "shell/ShellServices.h"
#include "shell/frame/FrameScope.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/Shown.h"
#include "ui/stores/Fonts.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace shell {
namespace {

constexpr const char* kButtonNames[DeviceTabView::kSourceCount] = {
    "oIPodBtn", "oHDBtn", "oNASBtn", "oStorageBtn", "oWirelessBtn", "oSpotifyBtn", "oAppleMusicBtn"};
constexpr const char* kImages[DeviceTabView::kSourceCount][2] = {
    {"btn_song_on", "btn_song_off"},
    // The imported files' button takes its images from the screen's layout; ours are these.
    {"btn_hdlibrary_on", "btn_hdlibrary_off"},
    {"btn_folderwifi_on", "btn_folderwifi_off"},
    {"btn_usb_on", "btn_usb_off"},
    {"btn_folderwifistorage_on", "btn_folderwifistorage_off"},
    {"btn_spotify_on", "btn_spotify_disable"},
    {"btn_applemusic_on.png", "btn_applemusic_off.png"}};
constexpr const char* kTitleKeys[DeviceTabView::kSourceCount] = {
    "IDS_LBL_SOURCE_MUSICFOLDER", "IDS_LBL_SOURCE_HDLIBRARY", "IDS_TABTITLE_NETWORKLIBRARY",
    "IDS_LBL_STORAGESTATUS_HEADER_EXTERNAL", "IDS_LBL_SOURCE_WIRELESSSTORAGE", "IDS_SPOTIFY", "IDS_APPLE_MUSIC"};

// Round half away from zero, in single precision.
int roundf32(float v) { return static_cast<int>(std::lround(v)); }

int64_t currentTabType() {
  return platform::UserDefaults::standard().integerForKey(kSelectedTabTypeKey, 0);
}

// The width Qt gives a push button with this name under the application's look alone (a
// row's button takes its own sheet after): measured once per name on a button never shown.
// Asked of the row's own button, the hint would polish it ahead of its window, and its sheet
// would polish it again.
int plainButtonWidth(const QString& text, const QFont& font) {
  static QHash<QString, int> widths;
  const QString key = QStringList{text, font.key(), QApplication::style()->name(),
                                  QString::number(qHash(qApp->styleSheet()))}
                          .join(QChar(0));
  const auto it = widths.constFind(key);
  if (it != widths.constEnd()) return *it;
  QPushButton probe(text);
  probe.setFont(font);
  const int width = probe.sizeHint().width();
  widths.insert(key, width);
  return width;
}

// A source button draws its source's image, selected or not, behind its name. The images are
// pills: their round ends are drawn whole and the middle is stretched to the button's width.
class SourceButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

  void setLook(const QString& image, bool selected) {
    if (image == image_ && selected == selected_) return;
    image_ = image;
    selected_ = selected;
    setProperty("imageName", image);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const int h = height();
    const int artWidth = 4 * h;
    const int cap = std::min(h / 2, width() / 2);
    const double ratio = devicePixelRatioF();
    const QPixmap art = ui::ImageStore::named(image_, {artWidth, h}, ratio);
    const auto source = [ratio, h](int x, int w) { return QRectF(x * ratio, 0, w * ratio, h * ratio); };
    painter.drawPixmap(QRectF(0, 0, cap, h), art, source(0, cap));
    painter.drawPixmap(QRectF(cap, 0, width() - 2 * cap, h), art, source(cap, artWidth - 2 * cap));
    painter.drawPixmap(QRectF(width() - cap, 0, cap, h), art, source(artWidth - cap, cap));
    QFont face = font();
    face.setBold(selected_);
    painter.setFont(face);
    painter.setPen(selected_ ? QColor(Qt::white) : ui::Appearance::text());
    painter.drawText(rect(), Qt::AlignCenter, text());
    if (hasFocus()) {
      painter.setRenderHint(QPainter::Antialiasing);
      painter.setPen(QPen(ui::Appearance::accent(), 2));
      painter.setBrush(Qt::NoBrush);
      painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), h / 2.0 - 1, h / 2.0 - 1);
    }
  }

 private:
  QString image_;
  bool selected_ = false;
};

// The side column's pills: from its top, one under the other.
constexpr int kColumnMargin = 12;
constexpr int kColumnSpacing = 10;
// The least room between a row's buttons and beside them, when their names do not all fit.
constexpr int kRowGap = 6;

// Widths for buttons whose widths do not fit `room`: the narrow ones keep theirs, the others
// share what is left alike.
std::vector<int> sharedWidths(const std::vector<int>& natural, int room) {
  std::vector<int> widths = natural;
  std::vector<size_t> open(natural.size());
  for (size_t i = 0; i < open.size(); ++i) open[i] = i;
  int left = room;
  while (!open.empty()) {
    const int share = left / int(open.size());
    std::vector<size_t> wide;
    for (size_t i : open) {
      if (natural[i] <= share) {
        widths[i] = natural[i];
        left -= natural[i];
      } else {
        wide.push_back(i);
      }
    }
    if (wide.size() == open.size()) {
      for (size_t i : wide) widths[i] = std::max(1, share);
      break;
    }
    open = wide;
  }
  return widths;
}

// The buttons' widths in `room`: their natural ones when those fit; else from the least that
// holds each name, grown alike toward the natural ones with the room there is; else shared.
std::vector<int> rowWidths(const std::vector<int>& natural, const std::vector<int>& least, int room) {
  int naturalSum = 0, leastSum = 0;
  for (size_t i = 0; i < natural.size(); ++i) {
    naturalSum += natural[i];
    leastSum += std::min(least[i], natural[i]);
  }
  if (naturalSum <= room || room <= 0) return natural;
  if (leastSum > room) return sharedWidths(least, room);
  std::vector<int> widths(natural.size());
  for (size_t i = 0; i < natural.size(); ++i) widths[i] = std::min(least[i], natural[i]);
  int left = room - leastSum;
  bool grew = true;
  while (left > 0 && grew) {
    grew = false;
    for (size_t i = 0; i < widths.size() && left > 0; ++i)
      if (widths[i] < natural[i]) {
        ++widths[i];
        --left;
        grew = true;
      }
  }
  return widths;
}

}  // namespace

std::vector<int> DeviceTabView::offsets(double length, const std::vector<double>& sizes) {
  std::vector<int> result;
  const size_t n = sizes.size();
  if (n == 0) return result;
  float sum = 0;
  for (double s : sizes) sum += float(s);
  const float free = float(length) - sum;
  if (n == 2) {
    result.push_back(roundf32(free / 4));
    result.push_back(roundf32(3 * free / 4 + float(sizes[0])));
    return result;
  }
  const float gap = free / float(n + 1);
  float c = float(roundf32(gap));
  for (size_t i = 0; i < n; ++i) {
    result.push_back(int(c));
    c += float(roundf32(gap + float(sizes[i])));
  }
  return result;
}

QString DeviceTabView::buttonTitle(int64_t deviceType) {
  if (deviceType < 0 || deviceType >= kSourceCount) return {};
  return ui::Strings::ids(kTitleKeys[deviceType]);
}

DeviceTabView::DeviceTabView(bool horizontal, QWidget* parent) : QWidget(parent), horizontal_(horizontal) {
  // The buttons are made as they are first shown or asked for (button()): most sources are
  // never offered, and each button costs a polish for every list opened.
  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {"sessionUpdatedForSpotify", "sessionUpdatedForAppleMusic", "DocumentDataDidUpdateNotification",
                           "UPnPContentDirectoryDeviceDidChangeNotification"}) {
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { updateTopTabView(); }));
  }
  // The storages' notifications may come from another thread.
  for (const char* name : {"OvFileManagerDidConnectExternalStorageNotification",
                           "OvFileManagerDidDisconnectExternalStorageNotification",
                           "OvFileManagerDidAppearWirelessStorageNotification",
                           "OvFileManagerDidDisappearWirelessStorageNotification"}) {
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) {
      platform::MainQueue::sync([this] { updateTopTabView(); });
    }));
  }
  observers_.push_back(center.addObserver(
      DeviceTabDidSelectDeviceTypeNotification, nullptr, [this](const platform::Notification& n) {
        if (n.object == this || tabType_ != currentTabType() || !framescope::concerns(*this, n.object)) return;
        auto it = n.userInfo.find(DeviceTabSelectDeviceTypeUserInfoKey);
        if (it != n.userInfo.end() && it->second.isNumber()) setSelectedDeviceType(it->second.toInt());
      }));
  observers_.push_back(center.addObserver(BottomTabChanged, nullptr, [this](const platform::Notification& n) {
    auto it = n.userInfo.find(ChangeTabUserInfoKey);
    if (it == n.userInfo.end() || !it->second.isNumber() || it->second.toInt() != tabType_) return;
    if (!framescope::concerns(*this, n.object)) return;
    updateTopTabView();
    const char* key = selectedDeviceTypeKeyOfTabType(tabType_);
    setSelectedDeviceType(key ? platform::UserDefaults::standard().integerForKey(key, 0) : 0);
  }));
  framescope::addSender(this, this);
  setSelectedDeviceType(0);
  updateTopTabView();
}

DeviceTabView::~DeviceTabView() {
  observers_.clear();
  framescope::removeSender(this);
}

int DeviceTabView::pillWidth() const {
  if (pillWidth_ == 0) {
    // The side column's pills share one width that holds the longest name in the selected
    // (bold) face with the buttons' side padding: "Music Folder" was cut at both ends.
    const QFontMetrics bold(ui::Appearance::font(ui::Appearance::TextStyle::Caption, true));
    pillWidth_ = 96;
    for (int i = 0; i < kSourceCount; ++i)
      pillWidth_ = std::max(pillWidth_, bold.horizontalAdvance(buttonTitle(i)) + 2 * 12 + 8);
  }
  return pillWidth_;
}

QPushButton* DeviceTabView::button(int64_t deviceType) {
  if (deviceType < 0 || deviceType >= kSourceCount) return nullptr;
  if (!btns_[deviceType]) makeButton(int(deviceType));
  return btns_[deviceType];
}

void DeviceTabView::makeButton(int i) {
  auto* button = new SourceButton(buttonTitle(i), this);
  btns_[i] = button;
  button->setObjectName(QString::fromLatin1(kButtonNames[i]));
  button->setProperty("tag", i);
  const QFont font = ui::Appearance::font(ui::Appearance::TextStyle::Caption);
  button->setFont(font);
  button->setCursor(Qt::PointingHandCursor);
  button->setAccessibleName(button->text());
  // A row's button is as wide as its name needs, at least 120.
  button->setFixedSize(horizontal_ ? std::max(120, plainButtonWidth(button->text(), font) + 16) : pillWidth(), 30);
  button->setProperty("orvalo_natural_width", button->width());
  button->setProperty("orvalo_least_width", horizontal_ ? plainButtonWidth(button->text(), font) + 16 : pillWidth());
  connect(button, &QPushButton::clicked, this, [this, i] { didSelectDevice(i); });
  // One not offered is hidden; one offered shows with the row.
  if (!shown_[i]) button->hide();
  applySelection(i);
  if (shown_[i]) ui::setShown(button, true);
}

void DeviceTabView::applySelection(int i) {
  QPushButton* b = btns_[i];
  const bool selected = i == selectedDeviceType_;
  // The selected source's button cannot be chosen again.
  b->setEnabled(!selected);
  b->setProperty("orvalo_selected", selected);
  if (i >= 2) b->setEnabled(true);
  static_cast<SourceButton*>(b)->setLook(QString::fromLatin1(kImages[i][selected ? 0 : 1]), selected);
}

void DeviceTabView::didSelectDevice(int64_t deviceType) {
  // Only the selector of the tab on screen acts.
  if (currentTabType() != tabType_) return;
  // The media servers open over the tab, whose lists keep their source: a stored or announced
  // source 2 would leave the tab's lists empty once the user comes back to them.
  if (deviceType == DeviceTypeNAS) {
    if (delegate_) delegate_->deviceTabViewDidSelectDeviceType(*this, deviceType);
    return;
  }
  if (const char* key = selectedDeviceTypeKeyOfTabType(tabType_))
    platform::UserDefaults::standard().setInteger(deviceType, key);
  setSelectedDeviceType(deviceType);
  platform::NotificationCenter::defaultCenter().post(DeviceTabDidSelectDeviceTypeNotification, this,
                                                     {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(deviceType)}});
  if (delegate_) delegate_->deviceTabViewDidSelectDeviceType(*this, deviceType);
}

void DeviceTabView::setSelectedDeviceType(int64_t deviceType) {
  selectedDeviceType_ = deviceType;
  for (int i = 0; i < kSourceCount; ++i) {
    QPushButton* b = btns_[i];
    if (!b) continue;  // made with the selection of its day
    applySelection(i);
  }
}

void DeviceTabView::setVcMode(int64_t mode) {
  vcMode_ = mode;
  const int64_t tab = currentTabType();
  if (tab <= 2) tabType_ = tab;
  updateTopTabView();
}

void DeviceTabView::updateTopTabView() {
  updateVisibleButtons();
  updateLayout();
}

bool DeviceTabView::offersMediaServers() const {
  return vcMode_ == VCModeNormal && ShellServices::current().mediaServerCount() > 0;
}

void DeviceTabView::updateVisibleButtons() {
  const bool servers = offersMediaServers();
  for (int i = 0; i < kSourceCount; ++i) {
    const bool shown = i <= 1 || (i == DeviceTypeNAS && servers);
    shown_[i] = shown;
    if (!btns_[i]) {
      if (shown) makeButton(i);
      continue;
    }
    ui::setShown(btns_[i], shown);
  }
}

void DeviceTabView::fitRow(const std::vector<QPushButton*>& visible) {
  std::vector<int> natural, least;
  for (QPushButton* b : visible) {
    natural.push_back(b->property("orvalo_natural_width").toInt());
    least.push_back(b->property("orvalo_least_width").toInt());
  }
  // Names that do not all fit a narrow window share its width, each cut with "…" and whole
  // in its tooltip, rather than running past the window's edge.
  const std::vector<int> widths = rowWidths(natural, least, width() - kRowGap * (int(visible.size()) + 1));
  for (size_t i = 0; i < visible.size(); ++i) {
    QPushButton* b = visible[i];
    const QString name = buttonTitle(b->property("tag").toInt());
    QString shown = name;
    if (widths[i] < natural[i]) {
      QFont bold = b->font();
      bold.setBold(true);
      const int padding = least[i] - QFontMetrics(b->font()).horizontalAdvance(name);
      shown = QFontMetrics(bold).elidedText(name, Qt::ElideRight, std::max(0, widths[i] - padding));
    }
    if (b->text() != shown) b->setText(shown);
    b->setToolTip(shown == name ? QString() : name);
    if (b->width() != widths[i]) b->setFixedWidth(widths[i]);
  }
}

void DeviceTabView::updateLayout() {
  std::vector<double> sizes;
  std::vector<QPushButton*> visible;
  for (QPushButton* b : btns_) {
    if (!b || b->isHidden()) continue;
    visible.push_back(b);
  }
  if (horizontal_) fitRow(visible);
  for (QPushButton* b : visible) sizes.push_back(horizontal_ ? b->width() : b->height());
  // The side column of a wide window stacks its pills at the top: spread over a window's
  // height they would stand hundreds of pixels apart.
  std::vector<int> at;
  if (horizontal_) {
    at = offsets(width(), sizes);
  } else {
    int y = kColumnMargin;
    for (double size : sizes) {
      at.push_back(y);
      y += int(size) + kColumnSpacing;
    }
  }
  for (size_t i = 0; i < visible.size(); ++i) {
    QPushButton* b = visible[i];
    if (horizontal_)
      b->move(at[i], std::max(0, (height() - b->height()) / 2));
    else
      b->move(std::max(0, (width() - b->width()) / 2), at[i]);
  }
}

QSize DeviceTabView::sizeHint() const { return horizontal_ ? QSize(320, 44) : QSize(columnWidth(), 300); }

int DeviceTabView::columnWidth() const { return pillWidth() + 8; }

void DeviceTabView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  updateLayout();
}

}  // namespace shell
