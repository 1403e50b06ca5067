// The top screen of the home tab: one table of fixed rows, each a card: the last played song
// under its header, the quick functions, the shortcut into the imported hi-res library, the
// two streaming services, the three online stores with the import setting, and the special
// content. It plays the last played list again; every other card opens another screen.
#pragma once

#include <QPointer>
#include <memory>
#include <vector>

#include "platform/NotificationCenter.h"
#include "screens/cells/MediaCellLoader.h"
#include "screens/home/HomeCards.h"
#include "screens/home/HomeLastPlayed.h"
#include "shell/list/OvTableViewController.h"
#include "ui/table/CellRenderer.h"

namespace screens {

// The last played song's row: the lists' song row (`row`), drawn at the home card's height.
class LastPlayedRowRenderer final : public ui::CellRenderer {
 public:
  static constexpr int kHeight = 51;
  explicit LastPlayedRowRenderer(std::shared_ptr<const ui::CellRenderer> row);
  const ui::CellRenderer& row() const { return *row_; }
  int height() const override { return kHeight; }
  void paint(QPainter& painter, const QRect& rect, const QVariant& data, const ui::CellState& state) const override;
  QWidget* makePlayingMark(QWidget* parent) const override;

 private:
  std::shared_ptr<const ui::CellRenderer> row_;
};

class OvHomeViewController : public shell::OvTableViewController, public HomeCardDelegate {
  Q_OBJECT
 public:
  // The row kinds, top to bottom.
  enum RowKind : int64_t {
    RowLastPlayedHeader = 0,
    RowLastPlayedSong = 1,
    RowQuickFunction = 2,
    RowHiRes = 3,
    RowStreaming = 4,
    RowStores = 5,
    RowSpecialContent = 6,
  };
  static constexpr int kHeaderRowHeight = 41;
  static constexpr int kSongRowHeight = LastPlayedRowRenderer::kHeight;
  static constexpr int kHiResRowHeight = 160;
  static constexpr int kStreamingRowHeight = 120;
  static constexpr int kStoresRowHeight = 340;
  static constexpr int kSpecialContentRowHeight = 120;

  explicit OvHomeViewController(QWidget* parent = nullptr);
  ~OvHomeViewController() override;

  const std::vector<int64_t>& listItems() const { return listItems_; }
  const HomeLastPlayed& lastPlayed() const { return lastPlayed_; }
  // Reads the last played item again.
  void getItem();
  static std::string getMediaPath();
  void scrollToTop() override;
  // The height of a row as the table lays it out.
  int rowHeight(int row) const;
  // The card shown in a row (none for the painted song row and for hidden rows).
  QWidget* cardAt(int row) const;

  // Stores: the purchase list when signed in, else the sign-in screen.
  void showMoraImportListView();
  void showEOrvaloImportListView();
  void showOtotoyImportListView();
  void showQuickSetting();

  // The cards' operations.
  void onClickHiResSongsButton() override;
  void didPressedOnSpotifyButtonAction(QObject* sender) override;
  void didPressedOnAppleMusicButtonAction(QObject* sender) override;
  void didPressedOnMoraCellAction() override { showMoraImportListView(); }
  void didPressedOnEOrvaloCellAction() override { showEOrvaloImportListView(); }
  void didPressedOnOtotoyCellAction() override { showOtotoyImportListView(); }
  void didPressedOnImportMediaAction() override;
  void onClickSpecialContentButton() override;

  // The table.
  int numberOfSections() const override { return 1; }
  int numberOfRows(int section) const override;
  QString cellKind(ui::IndexPath path) const override;
  QVariant cellData(ui::IndexPath path) const override;
  int headerHeight(int) const override { return 0; }
  QStringList sectionIndexTitles() const override { return {}; }
  void didSelectRow(ui::IndexPath path) override;
  std::vector<ui::EditAction> editActions(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;
  bool isEmptyDataSource() const override { return false; }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  // The quick functions' card grows with the rows its tiles take at the new width.
  void resizeEvent(QResizeEvent* event) override;

 private:
  void placeCards();
  // Reloads the table, or only lays it out again while every row keeps its kind: the cards, made
  // anew at a reload, cost the window most of a second under load at each song change.
  void refreshRows();
  std::vector<QString> rowKinds() const;
  std::vector<QString> placedKinds_;
  size_t placedCards_ = 0;
  void openStore(int64_t purchaseViewType, int64_t signinViewType, bool signedIn);
  void presentContainer(int64_t viewType, const QString& title);
  int quickFunctionHeight() const;
  int laidOutWidth_ = -1;

  std::vector<int64_t> listItems_;
  HomeLastPlayed lastPlayed_;
  mediacell::MediaCellLoader loader_;
  std::shared_ptr<class HomeRowRenderer> quickRenderer_;
  std::vector<QPointer<QWidget>> cards_;
  std::vector<platform::ObserverToken> homeObservers_;
};

// Makes the home screen the content of ViewTypeHomeView (called once at start-up).
void registerHomeScreens();

}  // namespace screens
