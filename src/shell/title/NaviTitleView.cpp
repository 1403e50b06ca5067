#include "shell/title/NaviTitleView.h"

#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QToolButton>

#include "platform/MainQueue.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace shell {
namespace {

constexpr int64_t kOutputModeRenderer = 1;
constexpr int kDeviceHeadphones = 2, kDeviceAirPlay = 3, kDeviceUSB = 4, kDeviceBluetooth = 5;

// An image missing from the resources (a broken install) shows its short text, not a
// placeholder. The store and service icons are square marks of their own: the home screen's
// "logo_mora" is the store's wide tile logo, unreadable at the bar's 28 pixels.
struct Look {
  const char* objectName;
  const char* image;
  const char* text;
};
constexpr Look kLooks[NaviTitleView::IndicatorCount] = {
    {"oVolumeView", "btn_h_read_off", "⇄"},
    {"oSettingIV", "btn_h_setting_on", "⚙"},
    {"oEarphoneIV", "btn_h_headphone_off", "♫"},
    {"oMoraSettingIV", "title_logo_mora", "mora"},
    {"oEOrvaloSettingIV", "logo_eorvalo", "e-orvalo"},
    {"oOtotoySettingIV", "logo_ototoy", "OTOTOY"},
    {"oSpotifySettingIV", "logo_spotify", "Spotify"},
    {"oAppleMusicSettingIV", "logo_applemusic", "Apple Music"},
    {"oDLNABtn", "btn_h_speaker_off", "♪"},
};

// An indicator's colour is a sheet of its own, set when the indicator is shown: most of them
// never are, and each sheet costs a parse and a polish for every list opened.
void applyColour(QWidget* w) {
  const QString sheet = w->property("orvalo_colour_sheet").toString();
  // A sheet set again is parsed and polished again, at every change of what plays.
  if (w->styleSheet() != sheet) w->setStyleSheet(sheet);
}

void setColour(QWidget* w, const QColor& colour) {
  w->setProperty("orvalo_colour_sheet", QStringLiteral("color: %1;").arg(colour.name()));
  if (!w->isHidden()) applyColour(w);
}

void applyImage(QWidget* w, const QString& image, const char* fallback) {
  w->setProperty("orvalo_image", image);
  const bool on = image.endsWith(QStringLiteral("_on"));
  if (auto* button = qobject_cast<QToolButton*>(w)) {
    if (ui::ImageStore::exists(image)) {
      button->setIcon(QIcon(ui::ImageStore::named(image, {28, 28}, button->devicePixelRatioF())));
      button->setText({});
    } else {
      button->setIcon({});
      button->setText(QString::fromUtf8(fallback));
    }
  } else if (auto* label = qobject_cast<QLabel*>(w)) {
    if (ui::ImageStore::exists(image))
      label->setPixmap(ui::ImageStore::named(image, {28, 28}, label->devicePixelRatioF()));
    else
      label->setText(QString::fromUtf8(fallback));
  }
  setColour(w, on ? ui::Appearance::accent() : ui::Appearance::sectionText());
}

// The settings icon only says where the user is: drawn small and in the muted colour of the
// section headers so it does not read as one of the bar's buttons.
constexpr int kSettingBadgeSide = 20;

void applySettingBadge(QLabel* label) {
  const QString image = QString::fromLatin1(kLooks[NaviTitleView::Setting].image);
  label->setProperty("orvalo_image", image);
  const QColor muted = ui::Appearance::sectionText();
  if (ui::ImageStore::exists(image)) {
    QPixmap pixmap = ui::ImageStore::named(image, {kSettingBadgeSide, kSettingBadgeSide}, label->devicePixelRatioF());
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), muted);
    painter.end();
    label->setPixmap(pixmap);
  } else {
    label->setFont(ui::TypeScale::font(14));
    label->setText(QString::fromUtf8(kLooks[NaviTitleView::Setting].text));
  }
  setColour(label, muted);
  label->setAccessibleName(ui::Strings::ids("IDS_LBL_SETTING_TITLE"));
}

}  // namespace

int NaviTitleView::Display::shownCount() const {
  int n = 0;
  for (bool s : shown) n += s ? 1 : 0;
  return n;
}

NaviTitleView::Display NaviTitleView::displayFor(int64_t mode, const OutputIndicatorState& state) {
  Display d;
  switch (mode) {
    case NaviTitleModeSetting: d.shown[Setting] = true; return d;
    case NaviTitleModeMora: d.shown[MoraSetting] = true; return d;
    case NaviTitleModeEOrvalo: d.shown[EOrvaloSetting] = true; return d;
    case NaviTitleModeOtotoy: d.shown[OtotoySetting] = true; return d;
    case NaviTitleModeSpotify: d.shown[SpotifySetting] = true; return d;
    case NaviTitleModeAppleMusic: d.shown[AppleMusicSetting] = true; return d;
    case NaviTitleModeOutput: break;
    default: return d;  // NaviTitleModeNone and unknown modes show nothing
  }
  const bool onRenderer = state.playing && state.playOutputMode == kOutputModeRenderer;
  const bool playingHere = state.playing && state.playOutputMode != kOutputModeRenderer;
  const bool wirelessDevice = state.outputDeviceType == kDeviceAirPlay || state.outputDeviceType == kDeviceBluetooth;
  if (state.rendererCount > 0) {
    d.dlnaImage = onRenderer ? QStringLiteral("btn_h_speaker_on") : QStringLiteral("btn_h_speaker_off");
    d.shown[DLNA] = true;
  }
  if (state.wirelessRoutesAvailable) {
    d.volumeImage = playingHere && wirelessDevice && state.wirelessRouteActive ? QStringLiteral("btn_h_read_on")
                                                                               : QStringLiteral("btn_h_read_off");
    d.shown[Volume] = true;
  } else if (wirelessDevice) {
    d.volumeImage = playingHere ? QStringLiteral("btn_h_read_on") : QStringLiteral("btn_h_read_off");
    d.shown[Volume] = true;
  } else if (state.outputDeviceType == kDeviceHeadphones || state.outputDeviceType == kDeviceUSB) {
    d.earphoneImage = playingHere ? QStringLiteral("btn_h_headphone_on") : QStringLiteral("btn_h_headphone_off");
    d.shown[Earphone] = true;
  }
  return d;
}

std::array<double, NaviTitleView::IndicatorCount> NaviTitleView::leadings(
    double width, const std::array<bool, IndicatorCount>& shown, const std::array<double, IndicatorCount>& widths) {
  std::array<double, IndicatorCount> result{};
  int n = 0;
  for (bool s : shown) n += s ? 1 : 0;
  // Nothing shown: no slots to share out (and no division by a count of zero).
  if (n == 0) return result;
  const double slot = width / n;
  double iconWidth = kIconWidth;
  for (int i : {MoraSetting, EOrvaloSetting, OtotoySetting, SpotifySetting, AppleMusicSetting})
    if (shown[i]) iconWidth = widths[i];
  double offset = 0;
  for (int i = 0; i < IndicatorCount; ++i) {
    if (!shown[i]) continue;
    result[i] = offset + (slot - iconWidth) * 0.5;
    offset += slot;
  }
  return result;
}

NaviTitleView::NaviTitleView(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("oNaviTitleView"));
  // The indicators are made as they first show (indicator()): most never do, and each costs a
  // polish for every list opened.
  sourceView_ = new QWidget(this);
  sourceView_->setObjectName(QStringLiteral("oSourceView"));
  sourceView_->setFixedSize(1, 1);

  auto& center = platform::NotificationCenter::defaultCenter();
  for (const char* name : {"UPnPAVTransportDeviceDidChangeNotification", "MusicPlayManagerDidChangePlayingNotification",
                           "MusicPlayManagerDidFinishPlayingNotification",
                           "MusicPlayManagerDidChangePlayOutputModeNotification",
                           "OvAudioDeviceManagerDeviceChangeNotification",
                           "MPVolumeViewWirelessRoutesAvailableDidChangeNotification"}) {
    // Posted on the main thread; the token ends the observation when the view goes.
    observers_.push_back(center.addObserver(name, nullptr, [this](const platform::Notification&) { update(); }));
  }
  update();
}

QWidget* NaviTitleView::indicator(Indicator which) {
  if (!indicators_[which]) indicators_[which] = makeIndicator(which);
  return indicators_[which];
}

QWidget* NaviTitleView::makeIndicator(int i) {
  QWidget* w;
  if (i == Volume || i == DLNA) {
    auto* button = new QToolButton(this);
    button->setAutoRaise(true);
    button->setFixedSize(int(kIconWidth), 32);
    // The style's small icon size drew the pictures at half their size, unreadable in the bar.
    button->setIconSize(QSize(26, 26));
    w = button;
  } else {
    auto* label = new QLabel(this);
    label->setAlignment(Qt::AlignCenter);
    label->setFont(ui::TypeScale::font(i == Setting || i == Earphone ? 18 : 12, true));
    w = label;
  }
  // Hidden until update() shows it, which gives it its colour then.
  w->hide();
  w->setObjectName(QString::fromLatin1(kLooks[i].objectName));
  if (i == Setting)
    applySettingBadge(static_cast<QLabel*>(w));
  else
    applyImage(w, QString::fromLatin1(kLooks[i].image), kLooks[i].text);
  // The image views are pictures, not controls: clicks pass through to the bar.
  if (qobject_cast<QLabel*>(w)) w->setAttribute(Qt::WA_TransparentForMouseEvents);
  if (auto* label = qobject_cast<QLabel*>(w)) label->adjustSize();
  if (i >= MoraSetting && i <= AppleMusicSetting) w->setFixedSize(std::max(int(kIconWidth), w->width() + 8), 32);
  else if (i == Setting || i == Earphone) w->setFixedSize(int(kIconWidth), 32);
  // The store and service marks are pictures too: their names are their accessible names.
  if (i >= MoraSetting && i <= AppleMusicSetting) w->setAccessibleName(QString::fromUtf8(kLooks[i].text));
  // The two buttons are pictures: their words are their tooltips and accessible names.
  if (i == DLNA || i == Volume) {
    const QString words = ui::Strings::ids(i == DLNA ? "IDS_LBL_DIALOG_NETWORKDEVICE_UPDATE_PLAYER" : "IDS_LBL_SETTING_OUTPUT_HEADER");
    w->setToolTip(words);
    w->setAccessibleName(words);
  }
  if (i == DLNA)
    connect(static_cast<QToolButton*>(w), &QToolButton::clicked, this, [this] { selectDLNADevice(); });
  // The route button: the sound outputs of this computer to choose from.
  if (i == Volume)
    connect(static_cast<QToolButton*>(w), &QToolButton::clicked, this,
            [w] { ApplicationHooks::current().showSelectOutputRoute(w); });
  return w;
}

void NaviTitleView::setMode(int64_t mode) {
  mode_ = mode;
  update();
}

void NaviTitleView::update() {
  display_ = displayFor(mode_, ShellServices::current().outputIndicatorState());
  if (!display_.dlnaImage.isEmpty()) applyImage(indicator(DLNA), display_.dlnaImage, kLooks[DLNA].text);
  if (!display_.volumeImage.isEmpty()) setVolumeViewImage(display_.volumeImage);
  if (!display_.earphoneImage.isEmpty())
    applyImage(indicator(Earphone), display_.earphoneImage, kLooks[Earphone].text);
  for (int i = 0; i < IndicatorCount; ++i) {
    if (!display_.shown[i]) {
      if (indicators_[i]) indicators_[i]->hide();
      continue;
    }
    // Its colour first: shown, it is polished, and a sheet after that polishes it again.
    QWidget* w = indicator(Indicator(i));
    applyColour(w);
    w->show();
  }
  layoutIndicators();
}

void NaviTitleView::setVolumeViewImage(const QString& image) {
  applyImage(indicator(Volume), image, kLooks[Volume].text);
}

void NaviTitleView::layoutIndicators() {
  std::array<double, IndicatorCount> widths{};
  for (int i = 0; i < IndicatorCount; ++i) widths[i] = indicators_[i] ? indicators_[i]->width() : 0;
  const auto x = leadings(width(), display_.shown, widths);
  for (int i = 0; i < IndicatorCount; ++i) {
    QWidget* w = indicators_[i];
    if (!w) continue;
    w->move(int(std::lround(x[i])), std::max(0, (height() - w->height()) / 2));
  }
  sourceView_->move(width() / 2, height());
}

void NaviTitleView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutIndicators();
}

void NaviTitleView::selectDLNADevice() {
  const auto state = ShellServices::current().outputIndicatorState();
  if (state.outputDeviceType == kDeviceAirPlay) {
    const QString message = ui::Strings::formatIds("IDS_LBL_DIALOG_WARN_CHANGE_DLNADAC",
                                                   {QString::fromStdString(ShellServices::current().deviceModelName())});
    ApplicationHooks::current().showAlert(message.toStdString());
    return;
  }
  ApplicationHooks::current().showSelectDLNADevice(sourceView_);
}

}  // namespace shell
