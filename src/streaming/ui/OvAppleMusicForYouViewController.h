// The second service's For You screen: the user's recently played items and personal
// recommendations as titled sections, each one horizontally scrolling row of artwork tiles.
// A tile opens its album's or playlist's track list. The storefront's languages are read
// first, so the requests ask for the user's language where the storefront offers it. Each
// section's scroll position is kept for the program's run.
#pragma once

#include <QString>
#include <map>
#include <string>
#include <vector>

#include "shell/list/OvTableViewController.h"
#include "streaming/services/SpotifyPlayListModel.h"

class QLabel;
class QListView;
class QScrollArea;
class QStandardItemModel;
class QVBoxLayout;

namespace streamingui {

class OvAppleMusicForYouViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvAppleMusicForYouViewController(QWidget* parent = nullptr);
  ~OvAppleMusicForYouViewController() override;

  // The language value of the requests: the user's language when the storefront offers it
  // (also as a regional form: "en" is served by "en-US"), else none.
  static std::optional<std::string> requestLanguage(const std::string& preferred, const std::vector<std::string>& supported);

  void getSupportedLanguage();
  void fetchAppleMusicRecontlyPlayed();
  void fetchAppleMusicRecommendations();

  const std::vector<QString>& forYouCategoryArray() const { return categories_; }
  const std::vector<SpotifyPlayListModel>& entriesOf(const QString& title) const;
  const std::vector<std::string>& supportedLanguageArray() const { return languages_; }
  QLabel* errorLabel() const { return errorLbl_; }
  // The tile row of a section (null when the section has no entries).
  QListView* sectionView(int section) const;
  // Opens the entry's track list.
  void selectEntry(int section, int index);
  // The horizontal position kept for a section's row (0 when none is), in the program's shared
  // store of screen state: keyed by the section's index, held as point text ("{40, 0}").
  static int contentOffset(int section);
  static void setContentOffset(int section, int position);
  static void clearContentOffsets();

  int numberOfSections() const override { return 1; }
  int numberOfRows(int) const override { return 0; }
  QVariant cellData(ui::IndexPath) const override { return {}; }
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void start();
  void showError(const QString& text);
  void addSection(const QString& title, std::vector<SpotifyPlayListModel> list);
  void rebuildSections();
  void placeViews();

  std::vector<std::string> languages_;
  std::vector<QString> categories_;
  std::map<QString, std::vector<SpotifyPlayListModel>> entries_;
  std::vector<QListView*> sectionViews_;
  QScrollArea* scroll_ = nullptr;
  QWidget* sectionsHost_ = nullptr;
  QVBoxLayout* sectionsLayout_ = nullptr;
  QLabel* errorLbl_ = nullptr;
  std::vector<platform::ObserverToken> forYouObservers_;
  // Answers to an earlier start are dropped once the screen started again or is gone.
  std::shared_ptr<int> generation_ = std::make_shared<int>(0);
};

}  // namespace streamingui
