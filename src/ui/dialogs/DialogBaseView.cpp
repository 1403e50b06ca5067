#include "ui/dialogs/DialogBaseView.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/MainQueue.h"
#include "ui/dialogs/ActionSheet.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/FocusRing.h"
#include "ui/kit/ScreenTrace.h"

namespace {
QPointer<QWidget> gHostWindow;
// Where menu dialogs pop up while a PopupScope lives.
std::optional<QPoint> gPopupAt;
}  // namespace

DialogBaseView::PopupScope::PopupScope(QPoint globalPos) : previous_(gPopupAt) { gPopupAt = globalPos; }

DialogBaseView::PopupScope::~PopupScope() { gPopupAt = previous_; }

void DialogBaseView::setHostWindow(QWidget* window) { gHostWindow = window; }
QWidget* DialogBaseView::hostWindow() { return gHostWindow; }

DialogBaseView* DialogBaseView::keyDialog(QWidget* window) {
  if (!window) return nullptr;
  // Children stand in stacking order: the last one raised is on top.
  const QObjectList& children = window->children();
  for (auto it = children.rbegin(); it != children.rend(); ++it) {
    auto* dialog = qobject_cast<DialogBaseView*>(*it);
    if (dialog && dialog->inWindow_ && !dialog->isDisimised_) return dialog;
  }
  return nullptr;
}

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
  dim.setColor(QPalette::Window, ui::Appearance::dimming());
  background_->setPalette(dim);
  panel_ = new QFrame(this);
  panel_->setObjectName(QStringLiteral("oContentsView"));
  panel_->setAutoFillBackground(false);
  panel_->setStyleSheet(QStringLiteral("#oContentsView { background: palette(window); border-radius: %1px; }")
                            .arg(kCornerRadius));
  contentsLayout_ = new QVBoxLayout(panel_);
  panel_->installEventFilter(this);
  contentsLayout_->setContentsMargins(16, 16, 16, 12);
  contentsLayout_->setSpacing(8);
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(1.0);
  setGraphicsEffect(effect);
  // Whatever moves the focus beneath an open dialog (Tab past its last button, a screen below
  // focusing its own field) would let keys act on what the dialog covers.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now && now != this && !isAncestorOf(now) && window_ && window_->isAncestorOf(now) && isKeyDialog())
      focusFirst();
  });
}

bool DialogBaseView::isKeyDialog() const { return keyDialog(window_) == this; }

void DialogBaseView::setKeyButtons(QAbstractButton* escape, QAbstractButton* enter) {
  escapeButton_ = escape;
  enterButton_ = enter;
}

QAbstractButton* DialogBaseView::onlyButton() const {
  QAbstractButton* only = nullptr;
  for (auto* button : panel_->findChildren<QPushButton*>()) {
    if (!button->isVisibleTo(panel_) || !button->isEnabled()) continue;
    if (only) return nullptr;
    only = button;
  }
  return only;
}

namespace {
void press(QAbstractButton* button) {
  if (button && button->isEnabled() && !button->isHidden()) button->click();
}
}  // namespace

QAbstractButton* DialogBaseView::cancelButton() const {
  // Menus end with their Cancel (or Close) entry: Escape means it.
  for (const char* name : {"oCancelBtn", "oCloseBtn"})
    for (auto* button : panel_->findChildren<QAbstractButton*>(QString::fromLatin1(name)))
      if (button->isVisibleTo(panel_) && button->isEnabled()) return button;
  return nullptr;
}

void DialogBaseView::cancelByKey() {
  if (escapeButton_) {
    press(escapeButton_);
  } else if (QAbstractButton* cancel = cancelButton()) {
    press(cancel);
  } else {
    press(onlyButton());
  }
}

void DialogBaseView::acceptByKey() { press(enterButton_ ? enterButton_.data() : onlyButton()); }

bool DialogBaseView::handleKey(QKeyEvent* key) {
  if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  const int code = key->key();
  if (code != Qt::Key_Escape && code != Qt::Key_Return && code != Qt::Key_Enter) return false;
  // A held key must not go on to answer the dialog that opens next.
  if (key->isAutoRepeat()) return true;
  auto* focused = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  if (code == Qt::Key_Escape) {
    cancelByKey();
  } else if (focused && ui::FocusRing::keyboardFocus() && panel_->isAncestorOf(focused)) {
    // The entry the keyboard moved to, as a desktop dialog's Return presses its focused button.
    press(focused);
  } else {
    acceptByKey();
  }
  return true;
}

void DialogBaseView::keyPressEvent(QKeyEvent* event) {
  if (!isDisimised_ && handleKey(event)) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

void DialogBaseView::takeFocus() {
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !window_->isAncestorOf(focus)) focus = window_->focusWidget();
  if (focus == this || isAncestorOf(focus)) return;
  focusBefore_ = focus;
  focusFirst();
}

void DialogBaseView::handFocusBack() {
  if (!window_) return;
  QWidget* focus = QApplication::focusWidget();
  if (!focus || !window_->isAncestorOf(focus)) focus = window_->focusWidget();
  if (focus && focus != this && !isAncestorOf(focus)) return;
  if (DialogBaseView* next = keyDialog(window_)) {
    next->focusFirst();
  } else if (focusBefore_ && focusBefore_->isVisible()) {
    focusBefore_->setFocus(Qt::OtherFocusReason);
  } else {
    window_->setFocus(Qt::OtherFocusReason);
  }
}

void DialogBaseView::setContentsHeight(int height) {
  contentsHeight_ = height;
  layoutPanel(scale_);
}

void DialogBaseView::setAlpha(double alpha) {
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect())) effect->setOpacity(alpha);
}

int DialogBaseView::neededHeight() const {
  // Measured with the fonts and styles the contents will be painted with: texts set or
  // restyled after the designed height was taken wrap onto more lines than it allowed for.
  panel_->ensurePolished();
  contentsLayout_->activate();
  const int measured = contentsLayout_->hasHeightForWidth() ? contentsLayout_->totalHeightForWidth(panelWidth())
                                                            : contentsLayout_->totalSizeHint().height();
  return std::max(contentsHeight_, measured);
}

int DialogBaseView::widthFor(int needed) const {
  const int room = window_ ? window_->width() - 2 * kSideMargin : needed;
  return std::max(int(kPanelWidth), std::min(needed, room));
}

void DialogBaseView::layoutPanel(double scale) {
  scale_ = scale;
  background_->setGeometry(rect());
  // As high as the contents need at the panel's width (never less than designed), at least
  // kWindowMargin shorter than the dialog, and that height again when there is room again.
  panelHeight_ = std::min(neededHeight(), std::max(0, height() - kWindowMargin));
  const int w = int(panelWidth() * scale), h = int(panelHeight_ * scale);
  panel_->setGeometry((width() - w) / 2, (height() - h) / 2, w, h);
}

void DialogBaseView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutPanel(scale_);
}

bool DialogBaseView::eventFilter(QObject* watched, QEvent* event) {
  // A text changed while shown asks for a new layout: the panel's height follows it.
  if (watched == panel_ && event->type() == QEvent::LayoutRequest && inWindow_) layoutPanel(scale_);
  if (watched == window_) {
    switch (event->type()) {
      case QEvent::Resize: setGeometry(window_->rect()); break;
      case QEvent::ShortcutOverride:
        // Taken here, the key reaches no shortcut of the window (back, the tabs) but comes
        // as a key press, which the dialog answers.
        if (isKeyDialog()) {
          event->accept();
          return true;
        }
        break;
      case QEvent::KeyPress:
        // Keys that reached the window past the focus (none held in the dialog).
        if (isKeyDialog() && handleKey(static_cast<QKeyEvent*>(event))) return true;
        break;
      default: break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DialogBaseView::popUpAsMenu(QPoint globalPos) {
  const std::vector<QAbstractButton*> buttons = menuButtons();
  std::vector<ui::ActionSheet::Action> actions;
  std::vector<QPointer<QAbstractButton>> held;
  for (QAbstractButton* button : buttons) {
    // A cut title keeps its whole text as the tool tip; the text has its "&" doubled already.
    QString title = button->toolTip().isEmpty() ? button->text().replace(QStringLiteral("&&"), QStringLiteral("&"))
                                                : button->toolTip();
    actions.push_back({title, button->isEnabled(), button->property("variant").toString() == QStringLiteral("destructive")});
    held.emplace_back(button);
  }
  QPointer<DialogBaseView> self(this);
  ui::ActionSheet sheet(menuTitle(), std::move(actions), [self, held](int index) {
    if (!self) return;
    if (index >= 0 && size_t(index) < held.size() && held[size_t(index)])
      held[size_t(index)]->click();
    else
      self->cancelByKey();
    // Never shown, so its own dismissal took nothing away.
    if (self) {
      self->isDisimised_ = true;
      self->deleteLater();
    }
  });
  QMenu* menu = sheet.buildMenu(window_ ? window_.data() : hostWindow());
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(globalPos);
}

void DialogBaseView::showWithAnimated(bool animated) {
  if (gPopupAt && !menuButtons().empty()) {
    popUpAsMenu(*gPopupAt);
    return;
  }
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
  qCDebug(ui::screenTrace).noquote() << "dialog" << metaObject()->className() << objectName();
  QPointer<DialogBaseView> self(this);
  platform::MainQueue::async([self, animated] {
    if (!self || self->isDisimised_) return;
    if (self->window_) self->setGeometry(self->window_->rect());
    self->raise();
    self->show();
    if (self->isKeyDialog()) self->takeFocus();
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
  qCDebug(ui::screenTrace).noquote() << "dialog closed" << metaObject()->className() << objectName();
  handFocusBack();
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
