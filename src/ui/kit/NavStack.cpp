#include "ui/kit/NavStack.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <vector>

#include "ui/kit/FocusRing.h"
#include "ui/kit/PageStack.h"
#include "ui/kit/Anim.h"
#include "ui/stores/ImageStore.h"
#include "ui/stores/Strings.h"

namespace ui {
namespace {

constexpr const char* kActionButton = "orvalo_actionButton";
constexpr const char* kImageSide = "orvalo_barImageSide";

// A button of the bar: words, or an image that fills the whole button with no frame around it.
class BarButton : public QToolButton {
 public:
  explicit BarButton(QWidget* parent) : QToolButton(parent) {
    setAutoRaise(true);
    setProperty(kActionButton, true);
  }

  // Takes `action` on, as words or as its image.
  void take(QAction* action) {
    setDefaultAction(action);
    setObjectName(action->objectName());
    const int side = action->property(kImageSide).toInt();
    image_ = side > 0;
    if (!image_) {
      setMinimumSize(0, 0);
      setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
      setAccessibleName(QString());
      return;
    }
    setFixedSize(side, side);
    setIconSize(QSize(side, side));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setAccessibleName(action->text());
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!image_) return QToolButton::paintEvent(event);
    QPainter painter(this);
    const bool lit = isEnabled() && (isDown() || underMouse());
    const QIcon::Mode mode = !isEnabled() ? QIcon::Disabled : lit ? QIcon::Active : QIcon::Normal;
    painter.drawPixmap(rect(), icon().pixmap(size(), devicePixelRatioF(), mode));
  }
  void enterEvent(QEnterEvent* event) override {
    QToolButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QToolButton::leaveEvent(event);
    update();
  }

 private:
  bool image_ = false;
};

// Empties a holder of the bar. The buttons it made for actions are handed back for the next
// actions; title views belong to their screens and go back to them hidden; the rest goes.
std::vector<QToolButton*> takeActionButtons(QHBoxLayout* layout) {
  std::vector<QToolButton*> buttons;
  while (QLayoutItem* item = layout->takeAt(0)) {
    QWidget* w = item->widget();
    auto* button = qobject_cast<QToolButton*>(w);
    if (button && button->property(kActionButton).toBool()) {
      buttons.push_back(button);
    } else if (w && w->property("orvalo_titleView").toBool()) {
      w->hide();
      w->setParent(nullptr);
    } else if (w) {
      // Out of the layout it would still paint where it was until the deferred delete.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
  return buttons;
}

// The bar: its background is the image "navi_back_white", with no shadow line under it.
class NavigationBar final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.drawPixmap(rect(), ImageStore::named(QStringLiteral("navi_back_white"), size(), devicePixelRatioF()));
  }
};

}  // namespace

void NavStack::setImage(QAction* action, const QString& image, int side, const QString& highlightedImage) {
  // Drawn for the common pixel ratios; the icon scales from the nearest for any other.
  QIcon icon;
  for (const double ratio : {1.0, 2.0}) {
    icon.addPixmap(ImageStore::named(image, {side, side}, ratio), QIcon::Normal);
    icon.addPixmap(ImageStore::named(highlightedImage.isEmpty() ? image : highlightedImage, {side, side}, ratio),
                   QIcon::Active);
  }
  action->setIcon(icon);
  action->setProperty(kImageSide, side);
  action->setToolTip(action->text());
}

NavStack::NavStack(Screen* root, QWidget* parent) : Screen(parent) {
  setObjectName(QStringLiteral("NavStack"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  bar_ = new NavigationBar(this);
  bar_->setObjectName(QStringLiteral("oNavigationBar"));
  bar_->setFixedHeight(kBarHeight);
  auto* barLayout = new QHBoxLayout(bar_);
  barLayout->setContentsMargins(8, 0, 8, 0);
  backButton_ = new QToolButton(bar_);
  backButton_->setObjectName(QStringLiteral("oBackBtn"));
  backButton_->setAutoRaise(true);
  connect(backButton_, &QToolButton::clicked, this, [this] {
    if (screens_.size() <= 1 && rootBack_)
      rootBack_();
    else
      pop(true);
  });
  auto* left = new QWidget(bar_);
  leftHolder_ = new QHBoxLayout(left);
  leftHolder_->setContentsMargins(0, 0, 0, 0);
  titleHolder_ = new QWidget(bar_);
  auto* titleLayout = new QHBoxLayout(titleHolder_);
  titleLayout->setContentsMargins(0, 0, 0, 0);
  titleLabel_ = new QLabel(titleHolder_);
  titleLabel_->setObjectName(QStringLiteral("oNavigationTitleLbl"));
  titleLabel_->setAlignment(Qt::AlignCenter);
  QFont bold = titleLabel_->font();
  bold.setBold(true);
  titleLabel_->setFont(bold);
  titleLayout->addWidget(titleLabel_);
  auto* right = new QWidget(bar_);
  rightHolder_ = new QHBoxLayout(right);
  rightHolder_->setContentsMargins(0, 0, 0, 0);
  barLayout->addWidget(backButton_);
  barLayout->addWidget(left);
  barLayout->addWidget(titleHolder_, 1);
  barLayout->addWidget(right);

  pages_ = new PageStack(this);
  layout->addWidget(bar_);
  layout->addWidget(pages_, 1);
  if (root) push(root, false);
  updateBar();
}

Screen* NavStack::topScreen() const { return screens_.empty() ? nullptr : screens_.back(); }

std::vector<Screen*> NavStack::visibleChildScreens() const {
  if (Screen* top = topScreen()) return {top};
  return {};
}

void NavStack::transition(Screen* outgoing, Screen* incoming, bool animated,
                          std::function<void()> afterwards) {
  if (incoming) {
    if (pages_->indexOf(incoming) < 0) pages_->addWidget(incoming);
    pages_->setCurrentWidget(incoming);
  }
  updateBar();
  emit stackChanged();
  if (incoming && incoming != outgoing) FocusRing::focusContentLater(incoming);
  const bool shown = isVisibleScreen();
  if (!shown || outgoing == incoming) {
    if (afterwards) afterwards();
    return;
  }
  if (outgoing) outgoing->beginAppearanceTransition(false, animated);
  if (incoming) incoming->beginAppearanceTransition(true, animated);
  QPointer<Screen> out(outgoing), in(incoming);
  auto finish = [out, in, afterwards](bool) {
    if (out) out->endAppearanceTransition();
    if (in) in->endAppearanceTransition();
    if (afterwards) afterwards();
  };
  if (!animated) {
    finish(true);
    return;
  }
  // The page moves in from the right (pop: the old page leaves to the right).
  Anim::run(this, kTransitionMs, 0.0, 1.0, {}, finish, QEasingCurve::InOutQuad);
}

void NavStack::push(Screen* screen, bool animated) {
  if (!screen || std::find(screens_.begin(), screens_.end(), screen) != screens_.end()) return;
  Screen* outgoing = topScreen();
  screens_.push_back(screen);
  transition(outgoing, screen, animated && outgoing != nullptr, {});
}

Screen* NavStack::pop(bool animated) {
  if (screens_.size() < 2) return nullptr;
  Screen* outgoing = screens_.back();
  screens_.pop_back();
  QPointer<Screen> gone(outgoing);
  transition(outgoing, topScreen(), animated, [this, gone] {
    if (!gone) return;
    pages_->removeWidget(gone);
    gone->deleteLater();
  });
  return outgoing;
}

void NavStack::popToRoot(bool animated) {
  if (screens_.size() < 2) return;
  std::vector<Screen*> keep{screens_.front()};
  setStack(keep, animated);
}

void NavStack::setStack(std::vector<Screen*> screens, bool animated) {
  Screen* outgoing = topScreen();
  std::vector<Screen*> dropped;
  for (Screen* s : screens_)
    if (std::find(screens.begin(), screens.end(), s) == screens.end()) dropped.push_back(s);
  screens_.clear();
  for (Screen* s : screens)
    if (s && std::find(screens_.begin(), screens_.end(), s) == screens_.end()) {
      screens_.push_back(s);
      // Owned from now on, shown or not: a screen below the top goes with the stack.
      if (pages_->indexOf(s) < 0) pages_->addWidget(s);
    }
  std::vector<QPointer<Screen>> gone(dropped.begin(), dropped.end());
  transition(outgoing, topScreen(), animated, [this, gone] {
    for (auto& s : gone) {
      if (!s) continue;
      pages_->removeWidget(s);
      s->deleteLater();
    }
  });
}

std::vector<Screen*> NavStack::takeAbove(size_t keep) {
  if (screens_.size() <= keep) return {};
  Screen* outgoing = topScreen();
  std::vector<Screen*> taken(screens_.begin() + std::ptrdiff_t(keep), screens_.end());
  screens_.resize(keep);
  transition(outgoing, topScreen(), false, {});
  for (Screen* s : taken) {
    pages_->removeWidget(s);
    s->setParent(nullptr);
  }
  return taken;
}

void NavStack::setBarHidden(bool hidden) {
  barHidden_ = hidden;
  updateBar();
}
bool NavStack::isBarHidden() const { return barHidden_; }

void NavStack::setRootBack(std::function<void()> back, const QString& title) {
  rootBack_ = std::move(back);
  rootBackTitle_ = title;
  updateBar();
}

void NavStack::updateBar() {
  Screen* top = topScreen();
  const NavigationItem empty;
  const NavigationItem& item = top ? top->navigationItem() : empty;
  const bool pushed = screens_.size() > 1;
  // The root of a covering stack goes back out of it.
  const bool rootGoesBack = !pushed && rootBack_ && top;
  const bool canGoBack = pushed || rootGoesBack;
  bar_->setHidden(barHidden_ && !(pushed && item.barWhenPushed) && !rootGoesBack);
  backButton_->setVisible(canGoBack && item.leftActions.isEmpty());
  if (canGoBack) {
    // An arrow drawn as an icon: a "‹" glyph sits on the text's baseline and varies by face.
    // Made again only for another pixel ratio or theme: a new icon lays the button out again.
    const qreal ratio = backButton_->devicePixelRatioF();
    if (ratio != backIconRatio_ || QIcon::themeName() != backIconTheme_) {
      backIconRatio_ = ratio;
      backIconTheme_ = QIcon::themeName();
      backButton_->setIcon(QIcon(ImageStore::named(QStringLiteral("btn_navigation_back"), {18, 18}, ratio)));
      backButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    }
    // A screen below without a title (now playing) still gives the button a word to show.
    QString text = rootBackTitle_;
    if (pushed) {
      const NavigationItem& below = screens_[screens_.size() - 2]->navigationItem();
      text = below.backTitle.isEmpty() ? below.title : below.backTitle;
    }
    backButton_->setText(text.isEmpty() ? Strings::ids("IDS_BTN_BACK") : text);
  }
  // A screen asks for its bar again as it appears, with its actions made anew: the buttons
  // shown take the new actions, rather than new buttons being made and polished for them.
  auto placeActions = [](QHBoxLayout* layout, const QList<QAction*>& actions) {
    const std::vector<QToolButton*> spare = takeActionButtons(layout);
    size_t used = 0;
    for (QAction* action : actions) {
      auto* button = used < spare.size() ? static_cast<BarButton*>(spare[used++]) : nullptr;
      if (!button) button = new BarButton(layout->parentWidget());
      button->take(action);
      layout->addWidget(button);
    }
    for (; used < spare.size(); ++used) {
      spare[used]->hide();
      spare[used]->deleteLater();
    }
  };
  placeActions(leftHolder_, item.leftActions);
  placeActions(rightHolder_, item.rightActions);
  auto* titleLayout = static_cast<QHBoxLayout*>(titleHolder_->layout());
  for (int i = titleLayout->count() - 1; i >= 0; --i) {
    QWidget* w = titleLayout->itemAt(i)->widget();
    if (w && w != titleLabel_ && w != item.titleView) {
      titleLayout->removeWidget(w);
      w->hide();
    }
  }
  if (item.titleView) {
    if (!item.titleView->property("orvalo_titleView").toBool()) {
      item.titleView->setProperty("orvalo_titleView", true);
      // The bar holds it while shown; it still goes with its screen.
      connect(top, &QObject::destroyed, item.titleView, &QObject::deleteLater);
    }
    titleLabel_->hide();
    if (titleLayout->indexOf(item.titleView) < 0) titleLayout->addWidget(item.titleView);
    item.titleView->show();
  } else {
    titleLabel_->setText(item.title);
    titleLabel_->show();
  }
}

}  // namespace ui
