// The home screen's row of quick functions: each one a tile (its name and type icon; a click
// runs it), then the settings tile that opens the quick-function list; with none, a tile that
// says so. Tiles are laid out by QuickTileLayout at the row's width.
#pragma once

#include <QAbstractButton>
#include <QFrame>
#include <functional>
#include <memory>
#include <vector>

class OvQuickFunctionItem;
class QLabel;
class QPushButton;

namespace screens {

// One quick function's tile.
class OvQuickFunctionItemCollectionViewCell : public QAbstractButton {
  Q_OBJECT
 public:
  explicit OvQuickFunctionItemCollectionViewCell(QWidget* parent = nullptr);
  void setItem(std::shared_ptr<OvQuickFunctionItem> item);
  const std::shared_ptr<OvQuickFunctionItem>& item() const { return item_; }
  // "icon_home_library" for a function that opens its place, else "icon_home_quick".
  const QString& typeIconName() const { return iconName_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::shared_ptr<OvQuickFunctionItem> item_;
  QString iconName_;
};

class OvQuickFunctionTableViewCell : public QFrame {
  Q_OBJECT
 public:
  explicit OvQuickFunctionTableViewCell(std::function<void()> showQuickSettingHandler, QWidget* parent = nullptr);

  // Takes the store's functions again and rebuilds the tiles.
  void reload();
  const std::vector<std::shared_ptr<OvQuickFunctionItem>>& items() const { return items_; }
  const std::vector<OvQuickFunctionItemCollectionViewCell*>& itemTiles() const { return itemTiles_; }
  QPushButton* settingButton() const { return settingButton_; }
  QLabel* emptyLabel() const { return emptyLabel_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void layoutTiles();

  std::function<void()> showQuickSettingHandler_;
  std::vector<std::shared_ptr<OvQuickFunctionItem>> items_;
  std::vector<OvQuickFunctionItemCollectionViewCell*> itemTiles_;
  QPushButton* settingButton_;
  QLabel* emptyLabel_;
};

}  // namespace screens
