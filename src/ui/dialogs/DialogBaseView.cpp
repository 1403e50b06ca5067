#include "ui/dialogs/DialogBaseView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "platform/MainQueue.h"
#include "ui/kit/Anim.h"

namespace {
QPointer<QWidget> gHostWindow;
}

void DialogBaseView::setHostWindow(QWidget* window) { gHostWindow = window; }
QWidget* DialogBaseView::hostWindow() { return gHostWindow; }

DialogBaseView::DialogBaseView(int contentsHeight, QWidget* window)
    : QWidget(nullptr), window_(window ? window : hostWindow()), contentsHeight_(contentsHeight) {
  setObjectName(QStringLiteral("DialogBaseView"));
  // Parented at once (hidden) so the window owns it; it shows only once the queued insertion ran.
  if (window_) setParent(window_);
  hide();
  background_ = new QWidget(this);
  background_->setObjectName(QStringLiteral("oBackgroundView"));
  background_->setAutoFillBackground(true);
  QPalette dim = background_->palette();
  dim.setColor(QPalette::Window, QColor(0, 0, 0, 102));
  background_->setPalette(dim);
  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("oContentsView"));
  panel_->setAutoFillBackground(false);
  panel_->setStyleSheet(QStringLiteral("#oContentsView { background: palette(window); border-radius: %1px; }")
                            .arg(kCornerRadius));
  contentsLayout_ = new QVBoxLayout(panel_);
  contentsLayout_->setContentsMargins(16, 16, 16, 12);
  contentsLayout_->setSpacing(8);
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(1.0);
  setGraphicsEffect(effect);
}

void DialogBaseView::setContentsHeight(int height) {
  contentsHeight_ = height;
  layoutPanel(scale_);
}

void DialogBaseView::setAlpha(double alpha) {
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) effect->setOpacity(alpha);
}

void DialogBaseView::layoutPanel(double scale) {
  scale_ = scale;
  background_->setGeometry(rect());
  // The panel stays at least kWindowMargin shorter than the dialog and regains its designed
  // height when there is room again.
  panelHeight_ = std::min(contentsHeight_, std::max(0, height() - kWindowMargin));
  const int w = int(kPanelWidth * scale), h = int(panelHeight_ * scale);
  panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void DialogBaseView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutPanel(scale_);
}

bool DialogBaseView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == window_ && event->type() == QEvent::Resize) setGeometry(window_->rect());
  return QWidget::eventFilter(watched, event);
}

void DialogBaseView::showWithAnimated(bool animated) {
  isDisimised_ = false;
  if (!window_) window_ = hostWindow();
  if (!window_) {
    // Nowhere to show it: say so rather than keep an invisible dialog alive.
    qWarning("DialogBaseView: no window to show %s in", qPrintable(objectName()));
    isDisimised_ = true;
    deleteLater();
    return;
  }
  if (parentWidget() != window_) setParent(window_);
  window_->removeEventFilter(this);
  window_->installEventFilter(this);
  setGeometry(window_->rect());
  inWindow_ = true;
  QPointer<DialogBaseView> self(this);
  platform::MainQueue::async([self, animated] {
    if (!self || self->isDisimised_) return;
    if (self->window_) self->setGeometry(self->window_->rect());
    self->raise();
    self->show();
    if (!animated) {
      self->setAlpha(1.0);
      self->layoutPanel(1.0);
      return;
    }
    ui::Anim::run(self, kAnimationMs, 0.0, 1.0, [self](const QVariant& v) {
      if (!self) return;
      const double t = v.toDouble();
      self->setAlpha(t);
      self->layoutPanel(0.5 + 0.5 * t);
    });
  });
}

void DialogBaseView::dismissWithAnimated(bool animated) {
  isDisimised_ = true;
  if (!inWindow_) return;
  inWindow_ = false;
  ui::Anim::stopAll(this);
  QPointer<DialogBaseView> self(this);
  auto remove = [self](bool) {
    if (!self) return;
    self->hide();
    self->deleteLater();
  };
  if (!animated || isHidden()) {
    setAlpha(0.0);
    layoutPanel(0.5);
    remove(true);
    return;
  }
  ui::Anim::run(
      this, kAnimationMs, 1.0, 0.0,
      [self](const QVariant& v) {
        if (!self) return;
        const double t = v.toDouble();
        self->setAlpha(t);
        self->layoutPanel(0.5 + 0.5 * t);
      },
      remove);
}

void DialogBaseView::reportClick(int64_t index) {
  if (clickButtonHandler_) {
    // The handler may dismiss (and so delete later) this dialog; keep it for the call.
    auto handler = clickButtonHandler_;
    handler(*this, index);
  }
}
