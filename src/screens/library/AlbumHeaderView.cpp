/*
 * Lays out an album's artwork, texts and two buttons in one row of fixed height and keeps them in
 * step with the item it is given. setMediaItem stores the item and fills the labels, then
 * updateArtwork asks the loader for the picture. The loader's changed signal runs updateArtwork
 * again, which is how artwork that arrives later replaces the placeholder. Button clicks are only
 * passed to the delegate: the header neither plays nor selects anything itself.
 */
#include "screens/library/AlbumHeaderView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/model/BaseMediaItem.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/cells/MediaCellText.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace screens {

AlbumHeaderView::AlbumHeaderView(mediacell::MediaCellLoader* loader, QWidget* parent)
    : QWidget(parent), loader_(loader) {
  setObjectName(QStringLiteral("AlbumHeaderView"));
  setFixedHeight(kHeight);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  artworkIV_ = new QLabel(this);
  artworkIV_->setObjectName(QStringLiteral("oArtworkIV"));
  artworkIV_->setFixedSize(kArtworkSide, kArtworkSide);
  // Scales the pixmap to the square, whatever its size in pixels.
  artworkIV_->setScaledContents(true);
  titleLbl_ = new QLabel(this);
  titleLbl_->setObjectName(QStringLiteral("oTitleLbl"));
  titleLbl_->setFont(ui::TypeScale::font(titleLbl_->font(), 17, true));
  artistLbl_ = new QLabel(this);
  artistLbl_->setObjectName(QStringLiteral("oArtistLbl"));
  artistLbl_->setFont(ui::TypeScale::font(artistLbl_->font(), 17));
  infoLbl_ = new QLabel(this);
  infoLbl_->setObjectName(QStringLiteral("oInfoLbl"));
  infoLbl_->setFont(ui::TypeScale::font(infoLbl_->font(), 10));
  infoLbl_->setForegroundRole(QPalette::PlaceholderText);
  // With the Ignored policy a label's text does not count towards the width, so a long title is
  // cut off and cannot force the header wider than its list.
  for (QLabel* label : {titleLbl_, artistLbl_, infoLbl_}) {
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  }
  shuffleBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_SHUFFLE"), this);
  shuffleBtn_->setObjectName(QStringLiteral("oShuffleBtn"));
  selectBtn_ = new QPushButton(this);
  selectBtn_->setObjectName(QStringLiteral("oSelectBtn"));
  // Matches the initial selectMode_ of 0; setSelectMode shows the button.
  selectBtn_->hide();
  connect(shuffleBtn_, &QPushButton::clicked, this, &AlbumHeaderView::shuffle);
  connect(selectBtn_, &QPushButton::clicked, this, &AlbumHeaderView::selectAction);

  auto* buttons = new QHBoxLayout;
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addWidget(shuffleBtn_);
  buttons->addWidget(selectBtn_);
  buttons->addStretch(1);
  auto* texts = new QVBoxLayout;
  texts->setContentsMargins(0, 0, 0, 0);
  texts->setSpacing(2);
  texts->addWidget(titleLbl_);
  texts->addWidget(artistLbl_);
  texts->addWidget(infoLbl_);
  // The stretch takes the spare height, which keeps the texts at the top and the buttons at the
  // bottom.
  texts->addStretch(1);
  texts->addLayout(buttons);
  auto* row = new QHBoxLayout(this);
  // The margins and the artwork fill the height exactly: 8 + 96 + 8 = 112, which is kHeight.
  // Change one of these numbers and the others must follow.
  row->setContentsMargins(8, 8, 8, 8);
  row->setSpacing(12);
  row->addWidget(artworkIV_);
  row->addLayout(texts, 1);
  if (loader_) connect(loader_, &mediacell::MediaCellLoader::changed, this, &AlbumHeaderView::updateArtwork);
}

// A null item clears title and artist, and a missing value shows as empty text. The info line does
// not depend on the item: it is built from the count and duration passed in. The artwork comes
// last because it reads item_.
void AlbumHeaderView::setMediaItem(std::shared_ptr<BaseMediaItem> item, uint64_t songCount, double totalPlaybackDuration) {
  item_ = std::move(item);
  titleLbl_->setText(item_ ? QString::fromStdString(item_->albumTitle().value_or("")) : QString());
  artistLbl_->setText(item_ ? QString::fromStdString(item_->albumArtist().value_or("")) : QString());
  infoLbl_->setText(QString::fromStdString(mediacell::totalSongPlaybackText(songCount, totalPlaybackDuration)));
  updateArtwork();
}

// The loader is asked for device pixels, so at a ratio of 1.5 the side is 96 * 1.5 = 144. It is
// always asked for the current item_, so a signal that comes after the album was changed does not
// bring back the earlier one. A null pixmap leads to the placeholder.
void AlbumHeaderView::updateArtwork() {
  const int side = int(kArtworkSide * devicePixelRatioF());
  QPixmap art = loader_ && item_ ? loader_->artwork(item_, side) : QPixmap();
  if (art.isNull()) art = ui::ImageStore::named(QStringLiteral("noimage_l"), {kArtworkSide, kArtworkSide}, devicePixelRatioF());
  artworkIV_->setPixmap(art);
}

// When this button is hidden the layout closes the gap, and the select button moves to its place.
void AlbumHeaderView::setShuffleButtonHide(bool hide) { shuffleBtn_->setVisible(!hide); }

// The value is stored even when it is out of range, so selectMode() can return 5 while the button
// keeps its former look. A click does not change the mode; the owner has to set it after selecting
// or deselecting.
void AlbumHeaderView::setSelectMode(int64_t mode) {
  selectMode_ = mode;
  // 0 hides the button, 1 and 2 show it to select or deselect all; other modes leave it as it is.
  if (mode < 0 || mode > 2) return;
  selectBtn_->setVisible(mode == 1 || mode == 2);
  selectBtn_->setText(ui::Strings::ids(mode == 2 ? "IDS_LBL_ADD_PLAYLIST_ALL_DESELECT" : "IDS_LBL_ADD_PLAYLIST_ALL_SELECT"));
}

// The delegate is a plain pointer that is not owned: whoever set it must clear it before the
// delegate goes away.
void AlbumHeaderView::shuffle() {
  if (delegate_) delegate_->albumHeaderViewPlayShuffle(*this);
}

// Passing the header itself lets one delegate serve several albums and tell them apart by tag().
void AlbumHeaderView::selectAction() {
  if (delegate_) delegate_->albumHeaderViewSelectAll(*this);
}

}  // namespace screens
