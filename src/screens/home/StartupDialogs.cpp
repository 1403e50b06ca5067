/*
 * Builds the splash that covers the window at launch and the two dialogs of the start-up phase.
 * The splash runs by itself from its first show: one fade, a second step of the same length, then
 * a scheduled wait, after which it only reports and stays up until finishSplash. Three flags,
 * started_, waitEnded_ and finishing_, go from false to true once and keep a stage or report from
 * happening twice. Each dialog builds its controls in the constructor, and its buttons report to
 * the click handler first and dismiss the dialog afterwards.
 */
#include "screens/home/StartupDialogs.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "library/prefs/PreferenceManager.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace screens {

namespace {

// The widget takes ownership of the effect, and Qt deletes one installed earlier, so the returned
// pointer must not be kept past the next setGraphicsEffect on the same widget.
QGraphicsOpacityEffect* opacityOf(QWidget* widget, double initial) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(initial);
  widget->setGraphicsEffect(effect);
  return effect;
}

// A widget without an opacity effect counts as fully opaque, which is what it looks like on
// screen.
double alphaOf(const QWidget* widget) {
  auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

// Changes nothing when the effect has been removed, so a fade step needs no check of its own.
void setAlpha(QWidget* widget, double alpha) {
  if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect())) effect->setOpacity(alpha);
}

}  // namespace

QString appDisplayName() { return ui::Strings::ids("CFBundleDisplayName"); }

// An address that is not set turns into an empty string, so callers test isEmpty() and need not
// handle an optional.
QString linkAddress(platform::ConfigSettings::Link link) {
  const auto address = platform::ConfigSettings::link(link);
  return address ? QString::fromStdString(*address) : QString();
}

// ---- Splash -------------------------------------------------------------------------------------

SplashViewController::SplashViewController(QWidget* parent, ui::Scheduler* scheduler)
    : QWidget(parent), wait_(scheduler) {
  setObjectName(QStringLiteral("SplashViewController"));

  oSecondParentView_ = new QWidget(this);
  oSecondParentView_->setObjectName(QStringLiteral("oSecondParentView"));
  // The second stage starts transparent; the hi-res artwork inside it starts hidden.
  opacityOf(oSecondParentView_, 0.0);
  auto* name = new QLabel(appDisplayName(), oSecondParentView_);
  name->setObjectName(QStringLiteral("oSplashNameLbl"));
  name->setAlignment(Qt::AlignCenter);
  name->setFont(ui::TypeScale::font(32, true));
  name->setStyleSheet(QStringLiteral("color: white;"));
  oSecondHiResView_ = new QLabel(ui::Strings::ids("IDS_LBL_SPLASH_HIRES"), oSecondParentView_);
  oSecondHiResView_->setObjectName(QStringLiteral("oSecondHiResView"));
  // The member is declared as a plain QWidget, so the label calls need this cast; it holds because
  // the object was created as a QLabel just above.
  auto* hiRes = static_cast<QLabel*>(oSecondHiResView_);
  hiRes->setAlignment(Qt::AlignCenter);
  hiRes->setFont(ui::TypeScale::font(15, true));
  hiRes->setStyleSheet(QStringLiteral("color: %1; border-radius: 6px; padding: 6px 14px; background: %2;")
                           .arg(ui::Appearance::text().name(), ui::Appearance::hiResMarkFill()));
  // A layout gives no room to a hidden widget, so the name moves up a little when startStages
  // shows this mark.
  oSecondHiResView_->hide();

  auto* stage = new QVBoxLayout(oSecondParentView_);
  stage->addStretch(1);
  stage->addWidget(name);
  stage->addSpacing(16);
  stage->addWidget(oSecondHiResView_, 0, Qt::AlignHCenter);
  stage->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(oSecondParentView_);
}

// The fades' step functions reach this widget and its stage through plain pointers, so the
// animations are stopped while both still exist.
SplashViewController::~SplashViewController() { ui::Anim::stopAll(this); }

double SplashViewController::secondParentAlpha() const { return alphaOf(oSecondParentView_); }

double SplashViewController::splashAlpha() const { return alphaOf(this); }

// Showing the widget again after a hide does not replay the stages, because started_ is never
// reset.
void SplashViewController::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!started_) {
    started_ = true;
    startStages();
  }
}

// Chains the stages through completion callbacks: 500 ms of fade, 500 ms with the hi-res mark,
// then the 2000 ms wait, so an undisturbed splash reports its wait's end about 3000 ms after the
// first show. The callbacks hold a QPointer since the splash may be deleted between two stages.
void SplashViewController::startStages() {
  QPointer<SplashViewController> self(this);
  ui::Anim::run(
      this, kStageFadeMs, 0.0, 1.0, [this](const QVariant& v) { setAlpha(oSecondParentView_, v.toDouble()); },
      [self](bool) {
        // Only finishing stops the chain here. A click during the first fade ends the wait but not
        // the splash, so the mark still appears.
        if (!self || self->finishing_) return;
        self->oSecondHiResView_->show();
        // The second step sets the same alpha again: it only paces the hi-res stage.
        ui::Anim::run(
            self, kStageFadeMs, 1.0, 1.0, [self](const QVariant& v) { setAlpha(self->oSecondParentView_, v.toDouble()); },
            [self](bool) {
              // If a click has already reported the wait's end, there is nothing left to wait for
              // and no timer is started.
              if (!self || self->waitEnded_ || self->finishing_) return;
              self->wait_.schedule(kWait, [self] {
                if (self) self->endWaitSplash();
              });
            });
      });
}

// Reached both from the timer and from a click. The flag is set before the delegate is called, so
// a delegate that calls back into the splash from its handler cannot cause a second report.
void SplashViewController::endWaitSplash() {
  if (waitEnded_) return;
  waitEnded_ = true;
  if (delegate_) delegate_->splashViewControllerDidFinishWait(*this);
}

// Cuts short the wait, not the fades, and leaves the splash on screen: taking it away is up to the
// owner, through finishSplash.
void SplashViewController::finishSplashAction() {
  wait_.cancelAll();
  endWaitSplash();
}

// Any mouse button counts, and further presses report nothing because waitEnded_ is already set.
void SplashViewController::mousePressEvent(QMouseEvent* event) {
  QWidget::mousePressEvent(event);
  finishSplashAction();
}

// The fill is opaque and covers the whole widget, so the window beneath stays hidden while the
// stage is still transparent. During the finish, the splash's own opacity effect fades this fill
// together with the stage.
void SplashViewController::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), ui::Appearance::darkGround());
}

// Moves the fade from the stage to the whole splash and reports the start and the end of it.
// Without animation both reports arrive before this call returns; with it, the second follows
// after the 300 ms fade.
void SplashViewController::finishSplash(bool animated) {
  // Ended once: a second request (another dialog's handler) must not report twice.
  if (finishing_) return;
  // Set before the animations are stopped, so a stage callback that runs from here on returns at
  // once and does not start the next stage.
  finishing_ = true;
  // The timer must not report the end of the wait once the finish has begun.
  wait_.cancelAll();
  // Qt cannot paint an opacity effect inside another: the stage's goes before the splash's own.
  ui::Anim::stopAll(this);
  // Without its effect the stage is drawn at full strength: a splash finished when the stage stood
  // at 0.4 jumps to 1, and secondParentAlpha() gives 1 from then on.
  oSecondParentView_->setGraphicsEffect(nullptr);
  opacityOf(this, 1.0);
  if (delegate_) delegate_->splashViewControllerWillFinish(*this, animated);
  if (!animated) {
    // The splash is now transparent but not hidden or deleted; the owner does that in response to
    // the report below.
    setAlpha(this, 0.0);
    if (delegate_) delegate_->splashViewControllerDidFinish(*this);
    return;
  }
  QPointer<SplashViewController> self(this);
  ui::Anim::run(
      this, kFinishFadeMs, 1.0, 0.0, [this](const QVariant& v) { setAlpha(this, v.toDouble()); },
      [self](bool finished) {
        // Reported only for a fade that ran to its end, and only if the splash and its delegate
        // are still there.
        if (self && finished && self->delegate_) self->delegate_->splashViewControllerDidFinish(*self);
      });
}

// ---- First-start dialog -------------------------------------------------------------------------

StartUpDialogView::StartUpDialogView(QWidget* window) : DialogBaseView(0, window) {
  // The check starts off, so a user who just presses Start keeps the preference on.
  setObjectName(QStringLiteral("StartUpDialogView"));
  QWidget* panel = oContentsView();
  oTitleLbl_ = dialogparts::titleLabel(panel);
  oTitleLbl_->setText(ui::Strings::ids("IDS_LBL_DIALOG_STARTUP_TITLE2"));
  oMessageLbl_ = dialogparts::messageLabel(panel);
  oMessageLbl_->setText(ui::Strings::formatIds("IDS_LBL_DIALOG_STARTUP_MESSAGE2", {appDisplayName()}));
  oWebSiteBtn_ = dialogparts::button(panel, "oWebSiteBtn");
  oWebSiteBtn_->setText(ui::Strings::ids("IDS_LBL_DIALOG_STARTUP_WEBSITE"));
  oCheckBtn_ = new CheckTitleBtn(panel);
  oCheckBtn_->setObjectName(QStringLiteral("oCheckBtn"));
  oCheckBtn_->setTitle(ui::Strings::ids("IDS_LBL_DONOTSHOW"));
  oCheckBtn_->setOn(false);
  oStartBtn_ = dialogparts::button(panel, "oStartBtn");
  oStartBtn_->setText(ui::Strings::ids("IDS_BTN_START"));

  contentsLayout()->addWidget(oTitleLbl_);
  contentsLayout()->addWidget(oMessageLbl_);
  contentsLayout()->addWidget(oWebSiteBtn_);
  contentsLayout()->addWidget(oCheckBtn_, 0, Qt::AlignHCenter);
  contentsLayout()->addWidget(oStartBtn_);
  connect(oWebSiteBtn_, &QPushButton::clicked, this, &StartUpDialogView::showWebSite);
  // No site set: no button that would open nothing.
  oWebSiteBtn_->setHidden(linkAddress(platform::ConfigSettings::Link::Website).isEmpty());
  connect(oCheckBtn_, &QAbstractButton::clicked, this, &StartUpDialogView::switchCheck);
  connect(oStartBtn_, &QPushButton::clicked, this, &StartUpDialogView::start);
  // Return starts, and so does Escape: the welcome has nothing to cancel.
  setKeyButtons(oStartBtn_, oStartBtn_);
  // Measured last, since the height is taken from this layout: the texts, the rows and the web
  // site button's visibility must be settled first.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

// The handler is set before the dialog appears, because start() refuses to act without one.
StartUpDialogView* StartUpDialogView::showWithHandler(ClickButtonHandler handler) {
  auto* dialog = new StartUpDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

// The address is read again on each call and tested, as this method is public and can be called
// while the button is hidden.
void StartUpDialogView::showWebSite() {
  const QString site = linkAddress(platform::ConfigSettings::Link::Website);
  if (!site.isEmpty()) ui::openLink(site);
}

// The tick lives only in the control until start() stores it; closing the dialog another way does
// not save it.
void StartUpDialogView::switchCheck() { oCheckBtn_->setOn(!oCheckBtn_->on()); }

// The preference is stored and synchronized before the click is reported, so the handler already
// sees the new value. A ticked box (on() true) stores false, an unticked one true. Without a
// handler nothing is stored and the dialog stays open.
void StartUpDialogView::start() {
  if (!clickButtonHandler()) return;
  auto& preferences = PreferenceManager::sharedManager();
  preferences.setConnectDeviceStartUpOn(!oCheckBtn_->on());
  preferences.synchronize();
  reportClick(0);
  dismissWithAnimated(true);
}

// ---- Opinion request ----------------------------------------------------------------------------

AppEvaluateDialogView::AppEvaluateDialogView(QWidget* window) : DialogBaseView(0, window) {
  // The three buttons share buttonAction and differ only in the tag they pass, so a new answer
  // needs a new tag constant and one more connection.
  setObjectName(QStringLiteral("AppEvaluateDialogView"));
  QWidget* panel = oContentsView();
  const QString name = appDisplayName();
  oTitleLbl_ = dialogparts::titleLabel(panel);
  oTitleLbl_->setText(ui::Strings::formatIds("IDS_LBL_DIALOG_REVIEW_TITLE", {name}));
  oDetailLbl_ = dialogparts::messageLabel(panel);
  oDetailLbl_->setText(ui::Strings::formatIds("IDS_LBL_DIALOG_REVIEW_MESSAGE", {name, name}));
  rateBtn_ = dialogparts::button(panel, "oRateBtn");
  rateBtn_->setText(ui::Strings::ids("IDS_BTN_REVIEW_WEBSITE"));
  laterBtn_ = dialogparts::button(panel, "oLaterBtn");
  laterBtn_->setText(ui::Strings::ids("IDS_BTN_REVIEW_LATER"));
  neverBtn_ = dialogparts::button(panel, "oNeverBtn");
  neverBtn_->setText(ui::Strings::ids("IDS_BTN_REVIEW_NEVER"));
  contentsLayout()->addWidget(oTitleLbl_);
  contentsLayout()->addWidget(oDetailLbl_);
  contentsLayout()->addWidget(rateBtn_);
  contentsLayout()->addWidget(laterBtn_);
  contentsLayout()->addWidget(neverBtn_);
  connect(rateBtn_, &QPushButton::clicked, this, [this] { buttonAction(kResultRateNow); });
  rateBtn_->setHidden(linkAddress(platform::ConfigSettings::Link::Website).isEmpty());
  connect(laterBtn_, &QPushButton::clicked, this, [this] { buttonAction(kResultLater); });
  connect(neverBtn_, &QPushButton::clicked, this, [this] { buttonAction(kResultNever); });
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

// This static function hides any inherited show() for calls made through this class; such a call
// needs the base class's name in front.
AppEvaluateDialogView* AppEvaluateDialogView::show(bool animated, ClickButtonHandler handler) {
  auto* dialog = new AppEvaluateDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->showWithAnimated(animated);
  return dialog;
}

// Once the dialog counts as dismissed, a further click neither opens the site nor reports again.
// With no address set, a call with kResultRateNow opens nothing but still reports its tag and
// closes.
void AppEvaluateDialogView::buttonAction(int64_t tag) {
  if (isDisimised()) return;
  // No store page to rate in: the player's site takes the opinion.
  if (tag == kResultRateNow) {
    const QString site = linkAddress(platform::ConfigSettings::Link::Website);
    if (!site.isEmpty()) ui::openLink(site);
  }
  reportClick(tag);
  dismissWithAnimated(true);
}

}  // namespace screens
