// The category lists of the library: the groups of one property (genre, format and hi-res
// flag, sampling-rate group, composer, compilation album) of the Music folder or the imported
// files, each opening the songs, albums or artists of the chosen group. One screen class for
// the five members; CategoryListRules holds what each does differently. No streaming service
// has such groups, and the Music folder keeps no format or sampling-rate groups: those
// sources show a note in place of the table.
#pragma once

#include <map>
#include <memory>
#include <utility>

#include "screens/library/CategoryListRules.h"
#include "shell/list/OvTableViewController.h"

class QLabel;

namespace mediacell {
class MediaCellLoader;
}

namespace screens {

class OvCategoryListViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit OvCategoryListViewController(CategoryKind kind, QWidget* parent = nullptr);
  ~OvCategoryListViewController() override;

  CategoryKind kind() const { return kind_; }
  // The screen keeps its own source: setting it only stores it.
  void setDeviceType(int64_t deviceType) override;
  bool hasContent() const { return categoryHasContent(kind_, deviceType()); }

  // What a row of the group shows, with counts the library did not store worked out.
  std::pair<uint64_t, uint64_t> composerAlbumAndSongCount(const Item& composer);
  std::pair<uint64_t, double> compilationSongCountAndTotal(const Item& album);

  shell::ListContainerViewController* nextListContainerVCWithViewType(int64_t viewType, Item mediaItem) override;

  // The streaming services' note ("no songs") in place of the table.
  QLabel* errorLabel() const { return errorLbl_; }
  void ListReloaded(const platform::Notification& notification);

 protected:
  QString loadNibName() const override { return QStringLiteral("OvTableViewController"); }
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  QString identifierForCellAtIndexPath(ui::IndexPath) const override;
  double heightForRowAtIndexPath(ui::IndexPath) const override;
  bool isShowSectionHeader() const override { return categoryMember(kind_).sectioned; }
  bool isShowSectionIndexTitles() const override { return categoryMember(kind_).sectioned; }
  void updateDataSource() override;
  std::function<void(BaseMediaQuery&)> backgroundQueryLoad() override;
  void updateCell(QVariant& cell, ui::IndexPath path, const Item& mediaItem, uint64_t innerItemCount) override;
  void didSelectRowAtIndexPath(ui::IndexPath path, const Item& mediaItem) override;
  void accessoryDidChangeConnect() override;
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void resetCounts();
  void showContentOrNote();

  CategoryKind kind_;
  std::unique_ptr<BaseMediaQuery> albumCountQuery_;
  std::unique_ptr<BaseMediaQuery> songCountQuery_;
  // Counts worked out per group id, once per load: rows are asked for their data at every paint.
  std::map<int64_t, std::pair<uint64_t, uint64_t>> composerCounts_;
  std::map<int64_t, std::pair<uint64_t, double>> compilationCounts_;
  mediacell::MediaCellLoader* loader_ = nullptr;
  QLabel* errorLbl_ = nullptr;
  platform::ObserverToken sourceObserver_;
};

}  // namespace screens
