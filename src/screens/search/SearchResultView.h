// The search overlay of the library lists: a table of four collapsible result sections
// (albums, artists, album artists under the artists, songs) for the text typed in the list's
// search row, each a header with its count, closed as a search starts: a tap on the header opens
// or closes it, the arrow turning as its rows come or go together (a section that found nothing
// keeps its header, which toggles without rows); without a text it shows nothing and the list
// under it stays in sight. The search runs
// off the main thread and the table shows its results as they come. An album or artist opens
// its screen, a song plays the found songs from it, or, while songs are being chosen for a
// playlist, is ticked. Songs of the imported library offer the song menu (add to a playlist,
// delete, favourite, play next) as their row's edit action.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/NotificationCenter.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/search/SearchResults.h"
#include "shell/list/SearchOverlay.h"
#include "ui/table/TableDataSource.h"

class DocumentDataManager;
class DocumentEditManager;

namespace ui {
class TableView;
}

namespace screens {

class SearchResultView : public shell::SearchOverlay, public ui::TableDataSource {
  Q_OBJECT
 public:
  explicit SearchResultView(QWidget* parent = nullptr);
  ~SearchResultView() override;

  void setText(const QString& text) override;
  void setDeviceType(int64_t deviceType) override;
  void setVcMode(int64_t vcMode) override { vcMode_ = vcMode; }
  void setViewType(int64_t viewType) override { viewType_ = viewType; }
  void reloadData() override;
  void allCloseSections() override;

  int64_t deviceType() const { return deviceType_; }
  const SearchResults& results() const { return results_; }
  ui::TableView* tableView() const { return table_; }

  int numberOfSections() const override { return results_.numberOfSections(); }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath path) const override;
  void commitEditAction(ui::IndexPath path, int actionIndex) override;
  // The song's menu at the pointer on a right-click.
  bool showRowMenu(ui::IndexPath path, QPoint globalPos) override;

  // Song rows of the imported library, outside the choosing modes.
  bool isEditingCellAtIndexPath(ui::IndexPath path) const;
  // The song menu of the row.
  void commitEditingAtIndexPath(ui::IndexPath path);
  void showDeleteSongDialogWithMediaItem(const std::shared_ptr<BaseMediaItem>& item);
  void changeFavorite(const std::shared_ptr<BaseMediaItem>& item);
  // The imported library the song menu deletes from and marks in (not owned; nullptr: the
  // process's own).
  void setDocumentManagers(DocumentEditManager* editor, DocumentDataManager* library) {
    editor_ = editor;
    library_ = library;
  }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void updateQuery();
  // A header's tap: the arrow turns and the section's rows come or go in one batch, fading.
  void toggleSection(int section);
  // Ends a turn or a fade at once (the rows of a closing section go).
  void finishSectionAnimations();
  double arrowAngle(int section) const;
  bool isFading(int section) const;
  // New results are in: the table shows them.
  void showResults();
  void didSelectItem(ui::IndexPath path, const std::shared_ptr<BaseMediaItem>& item);

  SearchResults results_;
  int64_t deviceType_ = -1;
  int64_t vcMode_ = 0;
  int64_t viewType_ = -1;
  bool queriesMade_ = false;
  // The first search of the source was paid for as the overlay was shown.
  bool prepared_ = false;
  // The text whose results the table's scroll place belongs to.
  std::string placeText_;
  DocumentEditManager* editor_ = nullptr;
  DocumentDataManager* library_ = nullptr;
  ui::TableView* table_;
  // The arrows turning now, by section, and the rows fading in or out.
  std::map<int, double> arrowAngles_;
  std::set<int> fadingSections_;
  bool closingRows_ = false;
  std::shared_ptr<double> rowsOpacity_ = std::make_shared<double>(1.0);
  // The owners of the turns and of the fades.
  QObject* arrowTurns_ = nullptr;
  QObject* rowsFades_ = nullptr;
  mediacell::MediaCellLoader loader_;
  platform::ObserverToken musicObserver_;
  platform::ObserverToken libraryObserver_;
};

// Makes the search overlay the list screens show (called once at start-up).
void registerSearchResultView();

}  // namespace screens
