// The section index beside a table: its titles in a column of 18-pixel entries; a press or a
// drag over an entry reports that entry.
#pragma once

#include <QStringList>
#include <QWidget>

namespace ui {

class SectionIndexBar : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kEntryHeight = 18;

  explicit SectionIndexBar(QWidget* parent = nullptr);
  void setTitles(const QStringList& titles);
  const QStringList& titles() const { return titles_; }
  // The entry at a y inside the bar (entries are centred vertically), or -1.
  int entryAt(int y) const;
  QSize sizeHint() const override { return {16, kEntryHeight * int(titles_.size())}; }

 signals:
  void entrySelected(int index, const QString& title);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  void select(int y);
  int top() const;

  QStringList titles_;
  int last_ = -1;
};

}  // namespace ui
