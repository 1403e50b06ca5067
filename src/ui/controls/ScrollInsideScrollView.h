// A scrolling form whose content can be dragged with the mouse, like a touch screen, while
// controls inside still react at once: a press goes to the control under it without delay,
// and only when it moves past the drag distance does the form take over and scroll (the
// control's press is then cancelled). A press that begins inside one of the accept
// rectangles stays with the content for its whole course, so a slider or a text area there
// can be dragged without the form moving. The owner keeps the rectangles current (for
// example an inner view's geometry, set again after each layout).
#pragma once

#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QScrollArea>

class ScrollInsideScrollView : public QScrollArea {
 public:
  explicit ScrollInsideScrollView(QWidget* parent = nullptr);

  // In the coordinates of the scrolled content (widget()).
  QList<QRect> scrollAcceptRects() const { return scrollAcceptRects_; }
  void setScrollAcceptRects(QList<QRect> rects) { scrollAcceptRects_ = std::move(rects); }

  // Whether presses at these points (content coordinates) belong to the content alone: yes
  // as soon as one lies inside one of the accept rectangles; otherwise the form's own rule,
  // which lets a drag scroll it.
  bool touchesShouldBegin(const QList<QPoint>& points) const;

  bool isDragScrolling() const { return dragging_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget);
  void cancelContentPress();

  QList<QRect> scrollAcceptRects_;
  bool tracking_ = false;
  bool dragging_ = false;
  bool cancelling_ = false;
  QPoint pressGlobal_;
  QPoint startScroll_;
  QPointer<QWidget> pressTarget_;
};
