// The pages of a navigation stack, one shown at a time, each the stack's full size. It does
// what the stack needs of a stacked widget without its change of page turning updates off and
// on again over every widget of every page and walking the window's focus chain, which cost a
// deep stack more than showing the new page itself.
#pragma once

#include <QPointer>
#include <QWidget>
#include <vector>

namespace ui {

class PageStack : public QWidget {
  Q_OBJECT
 public:
  explicit PageStack(QWidget* parent = nullptr);

  // Adds `page` hidden, as a child at the stack's size.
  void addWidget(QWidget* page);
  // Takes `page` out (hidden, still a child until its owner deletes it).
  void removeWidget(QWidget* page);
  int indexOf(const QWidget* page) const;
  int count() const;
  // Shows `page` in place of the one shown; focus on the old page moves into the new one.
  void setCurrentWidget(QWidget* page);
  QWidget* currentWidget() const { return current_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void prune();

  std::vector<QPointer<QWidget>> pages_;
  QPointer<QWidget> current_;
};

}  // namespace ui
