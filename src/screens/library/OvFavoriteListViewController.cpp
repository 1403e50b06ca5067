/*
 * Narrows the song list to favourites by adding a favourite item to the filter of each load.
 * Sources for which showsErrorLabel is true load nothing, and an opaque label covers the list
 * instead. The choice is made again at each appearance and each change of source, in both cases
 * after the song list has done its own work.
 */
#include "screens/library/OvFavoriteListViewController.h"

#include <QLabel>
#include <QResizeEvent>

#include "library/db/QueryItem.h"
#include "library/model/BaseMediaQuery.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/stores/Strings.h"
#include "ui/table/TableView.h"

namespace screens {

OvFavoriteListViewController::OvFavoriteListViewController(QWidget* parent) : OvMusicListViewController(parent) {}

// The observer's function captures this, so its token is dropped before the other members go.
OvFavoriteListViewController::~OvFavoriteListViewController() { favoriteObservers_.clear(); }

// The favourite item goes into a copy. Added to the screen's own filter, it would pile up by one
// with every load.
std::shared_ptr<BaseMediaQueryFilter> OvFavoriteListViewController::favoriteFilter() const {
  auto copy = filter() ? BaseMediaQueryFilter::filterWithFilter(*filter()) : BaseMediaQueryFilter::filter();
  copy->addQueryItem(QueryItem::queryItemWithType(QueryItemTypeFavorite, platform::Value()));
  return copy;
}

std::function<void(BaseMediaQuery&)> OvFavoriteListViewController::backgroundQueryLoad() {
  // An empty function stands for "no load"; updateDataSource keeps the same condition, so neither
  // path queries these sources.
  if (showsErrorLabel(deviceType())) return {};
  auto favorites = favoriteFilter();
  return [favorites](BaseMediaQuery& query) { query.loadFavoriteWithFilter(*favorites); };
}

void OvFavoriteListViewController::updateDataSource() {
  if (!query() || showsErrorLabel(deviceType())) return;
  query()->loadFavoriteWithFilter(*favoriteFilter());
}

void OvFavoriteListViewController::viewDidLoad() {
  errorLbl_ = new WrappingLabel(this);
  errorLbl_->setObjectName(QStringLiteral("oErrorLabel"));
  errorLbl_->setAlignment(Qt::AlignCenter);
  errorLbl_->setWordWrap(true);
  // Opaque: it stands in for the whole list, the empty list's own label included.
  errorLbl_->setAutoFillBackground(true);
  errorLbl_->hide();
  OvMusicListViewController::viewDidLoad();
  // After the song list's own observer, which reads the new source's list.
  favoriteObservers_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
      upperTabChanged, nullptr, [this](const platform::Notification&) { showForSource(); }));
}

void OvFavoriteListViewController::willAppear(bool animated) {
  OvMusicListViewController::willAppear(animated);
  // Comes after the base call, so that the table is hidden last if the song list has just shown
  // it.
  showForSource();
}

void OvFavoriteListViewController::showForSource() {
  if (!errorLbl_) return;
  const bool error = showsErrorLabel(deviceType());
  errorLbl_->setText(ui::Strings::ids("IDS_LBL_MUSICLIST_EMPTY"));
  errorLbl_->setVisible(error);
  if (error) tableView()->hide();
  placeErrorLabel();
}

void OvFavoriteListViewController::resizeEvent(QResizeEvent* event) {
  OvMusicListViewController::resizeEvent(event);
  placeErrorLabel();
}

// Covers the whole screen except the strip of the bottom view while that is shown, and is raised
// above its siblings, the table among them. It runs on resize and on every source check, since
// either can change the area.
void OvFavoriteListViewController::placeErrorLabel() {
  if (!errorLbl_) return;
  QRect area = rect();
  if (isBottomViewShown()) area.setBottom(area.bottom() - kBottomViewHeight);
  errorLbl_->setGeometry(area);
  errorLbl_->raise();
}

}  // namespace screens
