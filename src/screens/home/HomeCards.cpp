/*
 * Builds the card widgets of the home screen and wires up their buttons. The HomeCard constructor
 * stacks a title band over a centred body of limited width, and each subclass constructor then
 * adds its own controls through body(). Titles mostly arrive later through the setters, so those
 * bands stay blank until the owner of the card calls them. A tap runs from the button's clicked
 * signal to a member function, which passes it to cellDelegate() and drops it when no delegate is
 * set. The guide link and the quick settings button bypass the delegate: one opens an address, the
 * other runs a callback given at construction.
 */
#include "screens/home/HomeCards.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "screens/home/StartupDialogs.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace screens {

namespace {

// Only an absent code gets the fallback. A code that is present goes into the style sheet as it
// stands, even when it is empty.
QString hex(const std::optional<std::string>& code, const char* fallback) {
  return QString::fromStdString(code.value_or(fallback));
}

}  // namespace

// ---- Last-played header ------------------------------------------------------------------------

OvHomeHeaderTableViewCell::OvHomeHeaderTableViewCell(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("OvHomeHeaderTableViewCell"));
  // The two calls work as a pair: the role picks the palette's Base colour, and a child widget
  // fills itself with it only when auto-fill is on.
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  headerLbl_ = new QLabel(this);
  headerLbl_->setObjectName(QStringLiteral("headerLbl"));
  headerLbl_->setFont(ui::TypeScale::font(17, true));
  auto* layout = new QHBoxLayout(this);
  // With no bottom margin and a bottom-left alignment, the title rests on the lower edge of the
  // row, close to the song it heads.
  layout->setContentsMargins(15, 6, 15, 0);
  layout->addWidget(headerLbl_, 1, Qt::AlignLeft | Qt::AlignBottom);
}

void OvHomeHeaderTableViewCell::setCellinformation(const QString& text) { headerLbl_->setText(text); }

// ---- Card frame ---------------------------------------------------------------------------------

HomeCard::HomeCard(QWidget* parent) : QFrame(parent) {
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  headerTitleView_ = new QWidget(this);
  headerTitleView_->setObjectName(QStringLiteral("headerTitleView"));
  headerTitleView_->setFixedHeight(kHeaderHeight);
  headerTitleView_->setAttribute(Qt::WA_StyledBackground);
  // The selector ties the fill to the object name set above. Without it the rule would cascade to
  // the label inside the band, and renaming the object without changing the selector would lose
  // the fill.
  headerTitleView_->setStyleSheet(
      QStringLiteral("#headerTitleView { background: %1; }").arg(ui::Appearance::bandFill().name()));
  headerLabel_ = new QLabel(headerTitleView_);
  headerLabel_->setObjectName(QStringLiteral("headerLabel"));
  headerLabel_->setFont(ui::TypeScale::font(15, true));
  // White on the band's grey reads at 3.1:1 only; near-black at 5.5:1.
  headerLabel_->setStyleSheet(QStringLiteral("color: %1;").arg(ui::Appearance::text().name()));
  auto* band = new QHBoxLayout(headerTitleView_);
  band->setContentsMargins(15, 0, 15, 0);
  band->addWidget(headerLabel_);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  // Zero margins and zero spacing let the band run from edge to edge and touch the body; the
  // insets belong to the band's and the body's own layouts.
  layout->setSpacing(0);
  layout->addWidget(headerTitleView_);
  // In a wide window the buttons keep a readable width, in the middle of the card.
  auto* content = new QWidget(this);
  content->setMaximumWidth(kMaxContentWidth);
  content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // The layout sits on `content`, not on the card. Controls that subclasses create with the card
  // as parent are moved under `content` once they are added here, so they are not direct children
  // of the card afterwards.
  body_ = new QVBoxLayout(content);
  body_->setContentsMargins(15, 10, 15, 10);
  body_->setSpacing(8);
  // The stretch of 1000 against 1 and 1 gives the content nearly all the width until it reaches
  // its maximum, and the two sides then share the rest. A card 600 wide gives the content about
  // 599; a card 1000 wide gives it 640 and leaves 180 on each side.
  auto* centre = new QHBoxLayout;
  centre->setContentsMargins(0, 0, 0, 0);
  centre->addStretch(1);
  centre->addWidget(content, 1000);
  centre->addStretch(1);
  layout->addLayout(centre, 1);
}

// ---- Hi-res shortcut ----------------------------------------------------------------------------

CommonTableViewCell::CommonTableViewCell(QWidget* parent) : HomeCard(parent) {
  setObjectName(QStringLiteral("CommonTableViewCell"));
  hiResSongsLevel_ = new QPushButton(this);
  hiResSongsLevel_->setObjectName(QStringLiteral("hiResSongsLevel"));
  hiResSongsLevel_->setFixedHeight(50);
  hiResSongsLevel_->setFont(ui::TypeScale::font(15, true));
  // setCellFormation() asks the image store for the same 60 by 24, so the two sizes have to change
  // together.
  hiResSongsLevel_->setIconSize({60, 24});
  // The gold ramp of the hi-res mark, with the rounding of its button.
  hiResSongsLevel_->setStyleSheet(
      QStringLiteral("#hiResSongsLevel { color: %1; border: none; border-radius: 8px; background: %2; }")
          .arg(ui::Appearance::text().name(), ui::Appearance::hiResMarkFill()));
  hiResSongsLevel_->setText(ui::Strings::ids("IDS_LBL_HIGH_RESO_SONGS_BUTTON"));
  connect(hiResSongsLevel_, &QPushButton::clicked, this, &CommonTableViewCell::onClickHiResSongsButton);

  howToTransferMusicLvl_ = new WrappingLabel(ui::Strings::ids("IDS_LBL_HOW_TO_TRANSFER_HIGH_RES"), this);
  howToTransferMusicLvl_->setObjectName(QStringLiteral("howToTransferMusicLvl"));
  howToTransferMusicLvl_->setWordWrap(true);
  howToTransferMusicLvl_->setFont(ui::TypeScale::font(12));

  linkBottomLabel_ = new QPushButton(ui::Strings::ids("IDS_LBL_TUTORIAL_HIGH_RES"), this);
  linkBottomLabel_->setObjectName(QStringLiteral("linkBottomLabel"));
  linkBottomLabel_->setFlat(true);
  linkBottomLabel_->setCursor(Qt::PointingHandCursor);
  linkBottomLabel_->setStyleSheet(
      QStringLiteral("#linkBottomLabel { color: %1; text-decoration: underline; border: none;"
                     " text-align: left; padding: 0; }")
          .arg(ui::Appearance::accent().name()));
  connect(linkBottomLabel_, &QPushButton::clicked, this, &CommonTableViewCell::onClickHowToInsertHiResSongsButton);
  // The guide is a page of the maker's: without its address set there is no link.
  linkBottomLabel_->setHidden(linkAddress(platform::ConfigSettings::Link::HighResGuide).isEmpty());

  body()->addWidget(hiResSongsLevel_);
  body()->addWidget(howToTransferMusicLvl_);
  // The left alignment keeps the button at its own width, so only the text reacts to a click and
  // not the whole row.
  body()->addWidget(linkBottomLabel_, 0, Qt::AlignLeft);
  // The trailing stretch takes up spare height, which keeps the controls at the top when the card
  // is taller than they need.
  body()->addStretch(1);
}

// An empty image name leaves the button's current icon in place, so calling this again without a
// name does not clear an earlier one. The pixel ratio is read at the time of the call.
void CommonTableViewCell::setCellFormation(const QString& title, const QString& imageName, int) {
  headerLabel()->setText(title);
  if (!imageName.isEmpty()) hiResSongsLevel_->setIcon(QIcon(ui::ImageStore::named(imageName, {60, 24}, devicePixelRatioF())));
}

void CommonTableViewCell::onClickHiResSongsButton() {
  if (cellDelegate()) cellDelegate()->onClickHiResSongsButton();
}

// Looks the address up again instead of relying on the constructor's check, so a click does
// nothing if the address has become empty in the meantime.
void CommonTableViewCell::onClickHowToInsertHiResSongsButton() {
  const QString guide = linkAddress(platform::ConfigSettings::Link::HighResGuide);
  if (!guide.isEmpty()) ui::openLink(guide);
}

// ---- Streaming services -------------------------------------------------------------------------

AppleMusicTableViewCell::AppleMusicTableViewCell(QWidget* parent) : HomeCard(parent) {
  setObjectName(QStringLiteral("AppleMusicTableViewCell"));
  // Each service in its own colour; the label near-black, which reads on both (white on the
  // green was 2.4:1).
  auto makeButton = [this](const char* name, const char* key, const QColor& colour) {
    auto* button = new QPushButton(ui::Strings::ids(key), this);
    button->setObjectName(QString::fromLatin1(name));
    button->setFixedHeight(54);
    button->setFont(ui::TypeScale::font(15, true));
    // The markers are filled by number and not by position, so the text colour is the third
    // argument although it appears before the background. For the first button the rule starts
    // with "#spotifyView" and its background is #1eb954, from 30, 185, 84. The name must equal the
    // object name set above for the rule to match.
    button->setStyleSheet(QStringLiteral("#%1 { color: %3; border: none; border-radius: 8px; background: %2; }")
                              .arg(QString::fromLatin1(name), colour.name(), ui::Appearance::text().name()));
    return button;
  };
  spotifyView_ = makeButton("spotifyView", "IDS_SPOTIFY", QColor(30, 185, 84));
  appleMusicView_ = makeButton("appleMusicView", "IDS_APPLE_MUSIC", QColor(250, 45, 72));
  connect(spotifyView_, &QPushButton::clicked, this, &AppleMusicTableViewCell::spotifyButtonAction);
  connect(appleMusicView_, &QPushButton::clicked, this, &AppleMusicTableViewCell::appleMusicButtonAction);
  auto* row = new QHBoxLayout;
  row->setSpacing(10);
  // Equal stretches split the row in half. At the full content width of 640, the margins leave
  // 610, and the gap of 10 leaves 300 for each button.
  row->addWidget(spotifyView_, 1);
  row->addWidget(appleMusicView_, 1);
  body()->addLayout(row);
  body()->addStretch(1);
}

// The button goes along as the sender, so the delegate knows which widget was tapped; the store
// handlers pass nothing.
void AppleMusicTableViewCell::spotifyButtonAction() {
  if (cellDelegate()) cellDelegate()->didPressedOnSpotifyButtonAction(spotifyView_);
}

void AppleMusicTableViewCell::appleMusicButtonAction() {
  if (cellDelegate()) cellDelegate()->didPressedOnAppleMusicButtonAction(appleMusicView_);
}

// ---- Stores -------------------------------------------------------------------------------------

OtherSoundServiceTableViewCell::OtherSoundServiceTableViewCell(QWidget* parent) : HomeCard(parent) {
  setObjectName(QStringLiteral("OtherSoundServiceTableViewCell"));
  const auto models = OtherServiceModel::sharedInstance().preparedOtherServiceArray();
  auto* tiles = new QHBoxLayout;
  tiles->setSpacing(10);
  // Tile i runs actions[i], so this order has to match the order of the prepared models.
  // Reordering one without the other would send taps to the wrong store.
  const std::vector<void (OtherSoundServiceTableViewCell::*)()> actions = {
      &OtherSoundServiceTableViewCell::onClickMora, &OtherSoundServiceTableViewCell::onClickOrvalo,
      &OtherSoundServiceTableViewCell::onClickOtotoy};
  // Both bounds count: a fourth model would get no tile because it has no action, and two models
  // would give two tiles.
  for (size_t i = 0; i < models.size() && i < actions.size(); ++i) {
    const auto& model = models[i];
    // The store's logo in its colours; its name is the tile's tooltip and accessible name.
    const QString title = QString::fromStdString(model.titleName.value_or(""));
    auto* tile = new QPushButton(this);
    tile->setObjectName(QStringLiteral("serviceTile%1").arg(i));
    tile->setToolTip(title);
    tile->setAccessibleName(title);
    tile->setFixedHeight(120);
    tile->setMinimumWidth(60);
    tile->setIconSize(kStoreLogoSize);
    tile->setIcon(QIcon(ui::ImageStore::named(QString::fromStdString(model.iconName.value_or("")), kStoreLogoSize,
                                              devicePixelRatioF())));
    // Chained arg() calls each fill the lowest marker left: first the index, then the background,
    // then the border. Tile 0 without a colour code becomes "#serviceTile0 { background: #000000;
    // ...". The index in the selector keeps each rule on its own tile.
    tile->setStyleSheet(QStringLiteral("#serviceTile%1 { background: %2; border: 1px solid %3;"
                                       " border-radius: 2px; }")
                            .arg(i)
                            .arg(hex(model.colorCode, "#000000"))
                            .arg(ui::Appearance::inactiveFill().name()));
    connect(tile, &QPushButton::clicked, this, actions[i]);
    tiles->addWidget(tile, 1);
    // The vector only lists the buttons for serviceTiles(); Qt's parent-child tree owns and
    // deletes them.
    tiles_.push_back(tile);
  }
  importMediaButton_ = new QPushButton(ui::Strings::ids("IDS_LBL_PURCHASE_ROW_IMPORT"), this);
  importMediaButton_->setObjectName(QStringLiteral("importMediaButton"));
  importMediaButton_->setFixedHeight(44);
  importMediaButton_->setStyleSheet(QStringLiteral(
      "#importMediaButton { color: %1; border: 1px solid %2; border-radius: 6px;"
      " background: transparent; }").arg(ui::Appearance::accent().name(), QColor(10, 132, 255).name()));
  connect(importMediaButton_, &QPushButton::clicked, this, &OtherSoundServiceTableViewCell::onClickSettingRowImportMedia);
  auto* explain = new WrappingLabel(ui::Strings::ids("IDS_LBL_PURCHASE_EXPLAIN"), this);
  explain->setObjectName(QStringLiteral("purchaseExplainLbl"));
  explain->setWordWrap(true);
  explain->setFont(ui::TypeScale::font(12));
  // The card's fixed height leaves room: its content sits in the middle.
  body()->addStretch(1);
  body()->addWidget(explain);
  // The row has no parent until this call, which also places its tiles under the content widget.
  body()->addLayout(tiles);
  // Sets the import button a little further from the tiles, in addition to the body's regular
  // spacing of 8.
  body()->addSpacing(6);
  body()->addWidget(importMediaButton_);
  body()->addStretch(1);
}

void OtherSoundServiceTableViewCell::setCellInformation(const QString& title) { headerLabel()->setText(title); }

void OtherSoundServiceTableViewCell::onClickMora() {
  if (cellDelegate()) cellDelegate()->didPressedOnMoraCellAction();
}

void OtherSoundServiceTableViewCell::onClickOrvalo() {
  if (cellDelegate()) cellDelegate()->didPressedOnEOrvaloCellAction();
}

void OtherSoundServiceTableViewCell::onClickOtotoy() {
  if (cellDelegate()) cellDelegate()->didPressedOnOtotoyCellAction();
}

// Only reports the tap: the card neither opens a dialog nor keeps the import choice.
void OtherSoundServiceTableViewCell::onClickSettingRowImportMedia() {
  if (cellDelegate()) cellDelegate()->didPressedOnImportMediaAction();
}

// ---- Special content ----------------------------------------------------------------------------

SpecialContentTableViewCell::SpecialContentTableViewCell(QWidget* parent) : HomeCard(parent) {
  setObjectName(QStringLiteral("SpecialContentTableViewCell"));
  button_ = new QPushButton(ui::Strings::ids("IDS_LBL_SPECIAL_CONTENT_BUTTON"), this);
  button_->setObjectName(QStringLiteral("specialContentBtn"));
  button_->setFixedHeight(54);
  button_->setFont(ui::TypeScale::font(15, true));
  // Filled like the kit's primary buttons: a grey fill read as one more header band.
  button_->setStyleSheet(
      QStringLiteral("#specialContentBtn { color: white; border: none; border-radius: 8px; background: %1; }")
          .arg(ui::Appearance::accent().name()));
  connect(button_, &QPushButton::clicked, this, &SpecialContentTableViewCell::onClickSpecialContentBtn);
  body()->addWidget(button_);
  // Keeps the button directly under the band when the card is given more height.
  body()->addStretch(1);
}

void SpecialContentTableViewCell::setCellinformation(const QString& title) { headerLabel()->setText(title); }

void SpecialContentTableViewCell::onClickSpecialContentBtn() {
  if (cellDelegate()) cellDelegate()->onClickSpecialContentButton();
}

// ---- Quick functions ----------------------------------------------------------------------------

QuickFunctionPlaceholderCard::QuickFunctionPlaceholderCard(std::function<void()> showQuickSetting, QWidget* parent)
    : HomeCard(parent) {
  // The object name differs from this class's name, so code that finds the card by name, or styles
  // it, has to use this string.
  setObjectName(QStringLiteral("OvQuickFunctionTableViewCell"));
  // The title is set here because this card has no setter for it, unlike its siblings.
  headerLabel()->setText(ui::Strings::ids("IDS_LBL_TITLE_QUICK_SETTING"));
  auto* explain = new WrappingLabel(ui::Strings::ids("IDS_LBL_QUICK_FUNCTION_EMPTY"), this);
  explain->setObjectName(QStringLiteral("quickFunctionEmptyLbl"));
  explain->setWordWrap(true);
  settingButton_ = new QPushButton(ui::Strings::ids("IDS_LBL_QUICK_FUNCTION_SETTING_BUTTON"), this);
  settingButton_->setObjectName(QStringLiteral("quickSettingBtn"));
  settingButton_->setFixedHeight(44);
  // arg() replaces every occurrence of %1, so the text and the border share the accent colour from
  // one argument.
  settingButton_->setStyleSheet(QStringLiteral(
      "#quickSettingBtn { color: %1; border: 1px solid %1; border-radius: 6px;"
      " background: transparent; }").arg(ui::Appearance::accent().name()));
  // The lambda holds its own copy of the callback, which therefore lives as long as the
  // connection; with `this` as context, the connection ends with the card. Whatever the callback
  // refers to must still exist when the button is clicked. An empty callback makes the click do
  // nothing.
  connect(settingButton_, &QPushButton::clicked, this, [showQuickSetting] {
    if (showQuickSetting) showQuickSetting();
  });
  // Equal stretches above and below hold the text and the button in the middle of the card.
  body()->addStretch(1);
  body()->addWidget(explain);
  body()->addWidget(settingButton_);
  body()->addStretch(1);
}

}  // namespace screens
