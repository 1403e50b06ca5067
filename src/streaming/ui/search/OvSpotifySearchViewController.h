// The search screen of one streaming service (view type 77): a search field, and after the
// search key one combined request. Spotify shows one row per category with hits ("Songs (7)")
// that opens the category's full list; Apple Music shows up to three hits per category under a
// header row whose "See all" opens the full list, a playlist, album or artist hit opens its
// screen and a song hit plays it.
#pragma once

#include <QPoint>
#include <QString>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "streaming/ui/screens/StreamingListScreen.h"

class QLineEdit;

class OvSpotifySearchViewController : public streamingui::StreamingListScreen {
  Q_OBJECT
 public:
  // One of the four result categories (the screen's own table of them).
  struct SearchCategory;

  explicit OvSpotifySearchViewController(QWidget* parent = nullptr);
  ~OvSpotifySearchViewController() override;

  QLineEdit* searchBar() const { return searchBar_; }
  const QString& searchString() const { return searchString_; }
  const std::vector<QString>& searchMutableArray() const { return searchMutableArray_; }
  const std::vector<QString>& appleCategoryArray() const { return appleCategoryArray_; }

  void searchBarSearchButtonClicked();
  void searchBarTextDidChange(const QString& text);
  void fetchSpotifySearch(const QString& text);
  void fetchAppleMusicSearch(const QString& text);
  // The "See all" of the section titled `title`.
  void seeAllButtonClicked(const QString& title);
  void sessionUpdatedNotificationSearch();
  void appleSessionUpdatedNotificationAppleSearch();

  int numberOfSections() const override;
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  // Ctrl+F: the search field takes the keys. Opening the screen gives it no focus: a click in
  // the field, as the tap on the bar, starts the typing.
  bool beginSearchByKey() override;

 protected:
  void viewDidLoad() override;
  // Keeps where the last press on the list fell: a section's header opens its list only from
  // its "See all" button.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using Hit = std::variant<SpotifyPlayListModel, streamingui::Track>;
  const std::vector<Hit>* hitsOf(int section) const;
  void showResults(bool any);

  QLineEdit* searchBar_ = nullptr;
  QPoint lastPress_{-1, -1};
  QString searchString_;
  std::vector<QString> searchMutableArray_;
  // The category of each of those rows.
  std::vector<const SearchCategory*> searchRowCategories_;
  std::map<QString, std::vector<Hit>> appleTypeDictionary_;
  std::vector<QString> appleCategoryArray_;
  // Answers to an earlier search are dropped.
  uint64_t searchGeneration_ = 0;
  std::vector<platform::ObserverToken> sessionObservers_;
};
