// The search row at the top of a list: one search field. Gaining focus starts the list's
// search, each edit reports the text; the list screen drives the search overlay from these.
#pragma once

#include <QWidget>

class QLineEdit;
class QHBoxLayout;

namespace shell {

class SearchCell;

class SearchCellDelegate {
 public:
  virtual ~SearchCellDelegate() = default;
  virtual void searchCellDidBeginEditing(SearchCell& cell) {}
  virtual void searchCellDidEndEditing(SearchCell& cell) {}
  virtual void searchCellDidChangeText(SearchCell& cell, const QString& text) {}
  // Escape in the field: the search ends as its Cancel button ends it.
  virtual void searchCellDidCancel(SearchCell& cell) {}
};

class SearchCell : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kCellHeight = 34;
  // Above and below the field.
  static constexpr int kFieldMargin = 3;
  static double cellHeight() { return kCellHeight; }

  explicit SearchCell(QWidget* parent = nullptr);

  void setDelegate(SearchCellDelegate* delegate) { delegate_ = delegate; }
  QString text() const;
  // Sets the field's text without reporting it as an edit.
  void setText(const QString& text);
  void setIndexTitlesHide(bool hide);
  // Clears the field and gives up the focus.
  void stopSearch();
  QLineEdit* field() const { return field_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QLineEdit* field_;
  QHBoxLayout* layout_;
  SearchCellDelegate* delegate_ = nullptr;
  bool settingText_ = false;
};

}  // namespace shell
