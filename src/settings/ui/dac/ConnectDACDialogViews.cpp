/*
 * Builds, fills and shows the three DAC greeting dialogs. The constructors lay out the fixed
 * parts; a static show function then creates the dialog on the host window, installs the click
 * handler, fills in what depends on the device where there is such a part, and shows it last. The
 * start buttons share one path: refuse without a handler or after dismissal, store the check if
 * the dialog has one, report the click, dismiss. Heights are computed from the layout, so texts
 * and hidden parts must be settled before that step.
 */
#include "settings/ui/dac/ConnectDACDialogViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/prefs/PreferenceManager.h"
#include "screens/home/StartupDialogs.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {
namespace {

constexpr QSize kDeviceImageSize(96, 96);
constexpr int kCaptionWidth = 96;

// Plain text format makes values from a device record appear literally, even if they contain
// characters that Qt would otherwise take for rich text.
QLabel* plainLabel(QWidget* parent, const char* name, int size, bool bold = false) {
  QLabel* label = new WrappingLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setFont(bold ? ui::TypeScale::font(size, true) : ui::TypeScale::font(size));
  return label;
}

// Starts unticked. The owning dialog connects the click to its switchCheck, which flips the state,
// so a new dialog using this check needs that connection too.
CheckTitleBtn* doNotShowCheck(QWidget* parent) {
  auto* check = new CheckTitleBtn(parent);
  check->setObjectName(QStringLiteral("oCheckBtn"));
  check->setTitle(ui::Strings::ids("IDS_LBL_DONOTSHOW"));
  check->setOn(false);
  return check;
}

// The inverse of the check goes into the preference of how the dialog was opened.
void storeCheck(bool startUp, bool checkOn) {
  // A ticked check with startUp true calls setConnectDeviceStartUpOn(false); an unticked one
  // writes true. The preference is therefore written at each accepted start, not only when the
  // user ticks the box, and the other preference stays as it was.
  if (startUp)
    PreferenceManager::sharedManager().setConnectDeviceStartUpOn(!checkOn);
  else
    PreferenceManager::sharedManager().setConnectDeviceConfirmOn(!checkOn);
}

// Indexed by ConnectBrevantDACDialogView::Row, so the order and the number of entries must follow
// that enum: Model is 0 and Sampling is 6.
constexpr const char* kCaptionKeys[] = {
    "IDS_LBL_DIALOG_CONNECTDACBREVANT_MODEL",  "IDS_LBL_DIALOG_CONNECTDACBREVANT_FREQUENCY",
    "IDS_LBL_DIALOG_CONNECTDACBREVANT_SN",     "IDS_LBL_DIALOG_CONNECTDACBREVANT_FORMAT",
    "IDS_LBL_DIALOG_CONNECTDACBREVANT_DISTORITION", "IDS_LBL_DIALOG_CONNECTDACBREVANT_BIT",
    "IDS_LBL_DIALOG_CONNECTDACBREVANT_SAMPLING"};

}  // namespace

// ---- The maker's DAC ------------------------------------------------------------------------

ConnectBrevantDACDialogView* ConnectBrevantDACDialogView::showWithAnimated(bool animated, const QString& title,
                                                                           const QString& okButtonTitle,
                                                                           const DACInfo& info, bool startUp,
                                                                           ClickButtonHandler handler) {
  // The handler goes in before the dialog is shown, because start() ignores clicks without one.
  // The base class has to be named in the show call: this class's static function of the same name
  // hides the member that does the showing.
  auto* dialog = new ConnectBrevantDACDialogView(DialogBaseView::hostWindow());
  dialog->setClickButtonHandler(std::move(handler));
  dialog->fill(title, okButtonTitle, info, startUp);
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}

// Creates all the rows with their default captions, whatever the device. Values, visibility, the
// picture and the height are left to fill, which has to run before the dialog is shown.
ConnectBrevantDACDialogView::ConnectBrevantDACDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ConnectBrevantDACDialogView"));
  QWidget* panel = oContentsView();
  oTitleLbl_ = dialogparts::titleLabel(panel);
  oDeviceInfoLbl_ = plainLabel(panel, "oDeviceInfoLbl", 13, true);
  oDeviceInfoLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_DEVICEINFO"));
  oDeviceImageIV_ = new QLabel(panel);
  oDeviceImageIV_->setObjectName(QStringLiteral("oDeviceImageIV"));
  oDeviceImageIV_->setAlignment(Qt::AlignCenter);
  contentsLayout()->addWidget(oTitleLbl_);
  contentsLayout()->addWidget(oDeviceImageIV_);
  contentsLayout()->addWidget(oDeviceInfoLbl_);
  // Each row gets a widget of its own around caption and value, so fill can hide the pair with one
  // call and the layout closes the gap.
  for (int row = 0; row < kRowCount; ++row) {
    auto* area = new QWidget(panel);
    area->setObjectName(QStringLiteral("oRowArea%1").arg(row));
    auto* line = new QHBoxLayout(area);
    line->setContentsMargins(0, 0, 0, 0);
    captions_[size_t(row)] = plainLabel(area, "oCaptionLbl", 12);
    // The same fixed width in each row makes the values line up in one column.
    captions_[size_t(row)]->setFixedWidth(kCaptionWidth);
    captions_[size_t(row)]->setStyleSheet(QStringLiteral("color: %1").arg(ui::Appearance::secondaryText().name()));
    captions_[size_t(row)]->setText(ui::Strings::ids(kCaptionKeys[row]));
    values_[size_t(row)] = plainLabel(area, "oValueLbl", 12);
    // Top alignment keeps the caption level with the first line of a value that wraps.
    line->addWidget(captions_[size_t(row)], 0, Qt::AlignTop);
    line->addWidget(values_[size_t(row)], 1, Qt::AlignTop);
    areas_[size_t(row)] = area;
    contentsLayout()->addWidget(area);
  }
  oEnjoyLbl_ = dialogparts::messageLabel(panel);
  oEnjoyLbl_->setObjectName(QStringLiteral("oEnjoyLbl"));
  oEnjoyLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_ENJOY"));
  oCheckBtn_ = doNotShowCheck(panel);
  oStartBtn_ = dialogparts::button(panel, "oStartBtn");
  contentsLayout()->addWidget(oEnjoyLbl_);
  contentsLayout()->addWidget(oCheckBtn_, 0, Qt::AlignHCenter);
  contentsLayout()->addWidget(oStartBtn_);
  connect(oCheckBtn_, &QAbstractButton::clicked, this, &ConnectBrevantDACDialogView::switchCheck);
  connect(oStartBtn_, &QPushButton::clicked, this, &ConnectBrevantDACDialogView::start);
  setKeyButtons(nullptr, oStartBtn_);
}

// Puts one device's record into the prepared rows. The height comes last because it depends on
// which rows stay, on the wrapped texts and on whether there is a picture.
void ConnectBrevantDACDialogView::fill(const QString& title, const QString& okButtonTitle, const DACInfo& info,
                                       bool startUp) {
  oTitleLbl_->setText(title);
  // A record without a model name gives an empty text, but the row stays, since the loop below
  // starts at Frequency and does not touch the model row.
  const std::string model = info.modelName2().value_or(std::string());
  values_[Model]->setText(QString::fromStdString(model));
  // Listed in Row order from Frequency on, because the loop finds a value at row - Frequency:
  // Format is row 3, so it reads fields[2]. A new row has to be added to the enum, the caption
  // keys and this list at the same position.
  const std::optional<std::string> fields[] = {info.frequency(), info.SN(),  info.format(),
                                               info.distorition(), info.bit(), info.samplingrate()};
  for (int row = Frequency; row < kRowCount; ++row) {
    const auto& value = fields[row - Frequency];
    // An empty string counts as no value, so a row with a caption and nothing beside it does not
    // appear.
    const bool shown = value && !value->empty();
    values_[size_t(row)]->setText(shown ? QString::fromStdString(*value) : QString());
    areas_[size_t(row)]->setVisible(shown);
  }
  // These models' sheets hold a frequency band, a sound pressure level and an impedance.
  if (model == DACInfo::kModelVXB92 || model == DACInfo::kModelVXB73) {
    captions_[Frequency]->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_FREQUENCY_BAND"));
    captions_[SN]->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_PRESSURE_LEVEL"));
    captions_[Distorition]->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACBREVANT_IMPEDANCE"));
  }
  const QString image = QString::fromStdString(info.image().value_or(std::string()));
  // A record may name no picture, or one the store does not have. In both cases the picture label
  // is hidden and takes no room in the height computed below.
  const bool hasImage = !image.isEmpty() && ui::ImageStore::exists(image);
  if (hasImage) oDeviceImageIV_->setPixmap(ui::ImageStore::named(image, kDeviceImageSize, devicePixelRatioF()));
  oDeviceImageIV_->setVisible(hasImage);
  // Kept for start(), which runs later and needs it to choose the preference.
  startUp_ = startUp;
  oStartBtn_->setText(okButtonTitle);
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

// Asks for the row's own hidden flag rather than isVisible(), which would be false for each row
// until the dialog itself is on screen.
bool ConnectBrevantDACDialogView::isRowShown(Row row) const { return !areas_[row]->isHidden(); }

void ConnectBrevantDACDialogView::start() {
  // The second test stops a further click on a dialog already dismissed from storing and reporting
  // again.
  if (!clickButtonHandler() || isDisimised()) return;
  // The preference is stored before the click is reported, so a handler that reads it finds the
  // new choice. Dismissal comes after the report.
  storeCheck(startUp_, oCheckBtn_->on());
  reportClick(0);
  dismissWithAnimated(true);
}

void ConnectBrevantDACDialogView::switchCheck() { oCheckBtn_->setOn(!oCheckBtn_->on()); }

// ---- The headphone-port DAC -----------------------------------------------------------------

ConnectLightningDACDialogView* ConnectLightningDACDialogView::showWithAnimated(bool animated, const QString& title,
                                                                               const QString& okButtonTitle,
                                                                               bool startUp,
                                                                               ClickButtonHandler handler) {
  // Same order as for the model dialog, with the base class named for the same reason; there is no
  // record to pass, as nothing but title, button text and opening mode varies.
  auto* dialog = new ConnectLightningDACDialogView(DialogBaseView::hostWindow());
  dialog->setClickButtonHandler(std::move(handler));
  dialog->fill(title, okButtonTitle, startUp);
  dialog->DialogBaseView::showWithAnimated(animated);
  return dialog;
}

ConnectLightningDACDialogView::ConnectLightningDACDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ConnectLightningDACDialogView"));
  QWidget* panel = oContentsView();
  oTitleLbl_ = dialogparts::titleLabel(panel);
  oEnjoyLbl_ = dialogparts::messageLabel(panel);
  oEnjoyLbl_->setObjectName(QStringLiteral("oEnjoyLbl"));
  oEnjoyLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACLIGHTNING_ENJOY"));
  oAsteriskLbl_ = plainLabel(panel, "oAsteriskLbl", 10);
  oAsteriskLbl_->setStyleSheet(QStringLiteral("color: %1").arg(ui::Appearance::secondaryText().name()));
  oAsteriskLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTDACLIGHTNING_NOTE"));
  oCheckBtn_ = doNotShowCheck(panel);
  oStartBtn_ = dialogparts::button(panel, "oStartBtn");
  contentsLayout()->addWidget(oTitleLbl_);
  contentsLayout()->addWidget(oEnjoyLbl_);
  contentsLayout()->addWidget(oAsteriskLbl_);
  contentsLayout()->addWidget(oCheckBtn_, 0, Qt::AlignHCenter);
  contentsLayout()->addWidget(oStartBtn_);
  connect(oCheckBtn_, &QAbstractButton::clicked, this, &ConnectLightningDACDialogView::switchCheck);
  connect(oStartBtn_, &QPushButton::clicked, this, &ConnectLightningDACDialogView::start);
  setKeyButtons(nullptr, oStartBtn_);
}

// Completes what the constructor left open. The height is computed only here, since a long title
// can wrap and change it.
void ConnectLightningDACDialogView::fill(const QString& title, const QString& okButtonTitle, bool startUp) {
  oTitleLbl_->setText(title);
  oStartBtn_->setText(okButtonTitle);
  startUp_ = startUp;
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

void ConnectLightningDACDialogView::start() {
  if (!clickButtonHandler() || isDisimised()) return;
  // As in the model dialog, the choice is stored before the handler hears of the click.
  storeCheck(startUp_, oCheckBtn_->on());
  reportClick(0);
  dismissWithAnimated(true);
}

void ConnectLightningDACDialogView::switchCheck() { oCheckBtn_->setOn(!oCheckBtn_->on()); }

// ---- Any other DAC --------------------------------------------------------------------------

ConnectOtherDACDialogView* ConnectOtherDACDialogView::showWithHandler(ClickButtonHandler handler) {
  // No fill step is needed, as the constructor sets all the texts and the height. This class
  // declares no show function named like the base's, so the plain call reaches it.
  auto* dialog = new ConnectOtherDACDialogView(DialogBaseView::hostWindow());
  dialog->setClickButtonHandler(std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

ConnectOtherDACDialogView::ConnectOtherDACDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("ConnectOtherDACDialogView"));
  QWidget* panel = oContentsView();
  oTitleLbl_ = dialogparts::titleLabel(panel);
  oTitleLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_CONNECTED_DAC_TITLE"));
  oMessageLbl_ = dialogparts::messageLabel(panel);
  oMessageLbl_->setText(
      ui::Strings::formatIds("IDS_LBL_DIALOG_CONNECTDACOTHER_MESSAGE", {screens::appDisplayName()}));
  oWebSiteBtn_ = dialogparts::button(panel, "oWebSiteBtn");
  oWebSiteBtn_->setText(ui::Strings::ids("IDS_LBL_DIALOG_STARTUP_WEBSITE"));
  oStartBtn_ = dialogparts::button(panel, "oStartBtn");
  oStartBtn_->setText(ui::Strings::ids("IDS_BTN_OK"));
  contentsLayout()->addWidget(oTitleLbl_);
  contentsLayout()->addWidget(oMessageLbl_);
  contentsLayout()->addWidget(oWebSiteBtn_);
  contentsLayout()->addWidget(oStartBtn_);
  connect(oWebSiteBtn_, &QPushButton::clicked, this, &ConnectOtherDACDialogView::showWebSite);
  // Without a configured address the button is hidden, and this happens before the height is
  // computed so that no empty space is kept for it.
  oWebSiteBtn_->setHidden(screens::linkAddress(platform::ConfigSettings::Link::Website).isEmpty());
  connect(oStartBtn_, &QPushButton::clicked, this, &ConnectOtherDACDialogView::start);
  setKeyButtons(nullptr, oStartBtn_);
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

// There is no check here, so the click is reported without writing any preference.
void ConnectOtherDACDialogView::start() {
  if (!clickButtonHandler() || isDisimised()) return;
  reportClick(0);
  dismissWithAnimated(true);
}

void ConnectOtherDACDialogView::showWebSite() {
  // The address is read anew at the click; an empty one opens nothing, even if this is called
  // without the button.
  const QString site = screens::linkAddress(platform::ConfigSettings::Link::Website);
  if (!site.isEmpty()) ui::openLink(site);
}

}  // namespace settingsui
