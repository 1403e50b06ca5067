// The splash's timing on a hand-moved clock, the first-start dialog's do-not-show check, and the
// opinion request's results and texts.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>

#include "fakes/ManualScheduler.h"
#include "library/prefs/PreferenceManager.h"
#include "screens/home/StartupDialogs.h"
#include "support/ScopedEnv.h"
#include "support/LinksFile.h"
#include "support/TestSupport.h"
#include "ui/controls/CheckTitleBtn.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/kit/Settle.h"

using screens::AppEvaluateDialogView;
using screens::SplashViewController;
using screens::StartUpDialogView;
using ms = std::chrono::milliseconds;

namespace {

// Writes each callback down as a word in arrival order, so one vector comparison catches a
// missing, repeated or misplaced callback. The animated flag is folded into the word: "will
// animated" against "will".
struct SplashEvents : screens::SplashViewControllerDelegate {
  std::vector<std::string> events;
  void splashViewControllerDidFinishWait(SplashViewController&) override { events.push_back("wait"); }
  void splashViewControllerWillFinish(SplashViewController&, bool animated) override {
    events.push_back(animated ? "will animated" : "will");
  }
  void splashViewControllerDidFinish(SplashViewController&) override { events.push_back("did"); }
};

// Member order matters here. The splash holds raw pointers to the clock and to the recorder, so
// both are declared before it: they are built first and destroyed last.
class Splash : public testing::Test {
 protected:
  Splash() : splash(std::make_unique<SplashViewController>(nullptr, &clock)) { splash->setDelegate(&events); }
  void show() {
    splash->resize(375, 667);
    splash->show();
    ui::settle();
  }
  ManualScheduler clock;
  SplashEvents events;
  std::unique_ptr<SplashViewController> splash;
};

TEST_F(Splash, StagesFadeInThenTheWaitEndsTwoSecondsLaterAndTheSplashStays) {
  EXPECT_EQ(splash->secondParentAlpha(), 0.0);
  EXPECT_TRUE(splash->oSecondHiResView()->isHidden());
  // Settling completes the fade-in without moving the manual clock, so the tests count the wait
  // from zero after this call.
  show();
  EXPECT_EQ(splash->secondParentAlpha(), 1.0);
  EXPECT_FALSE(splash->oSecondHiResView()->isHidden());
  // One millisecond short of the wait must stay silent and the next one must report, which pins
  // the boundary exactly.
  clock.advance(SplashViewController::kWait - ms(1));
  EXPECT_TRUE(events.events.empty());
  clock.advance(ms(1));
  EXPECT_EQ(events.events, std::vector<std::string>{"wait"});
  // A further minute shows that the wait reports once and that its end does not hide the splash:
  // closing is a separate call.
  clock.advance(ms(60000));
  EXPECT_EQ(events.events, std::vector<std::string>{"wait"});
  EXPECT_EQ(splash->splashAlpha(), 1.0);
}

TEST_F(Splash, AClickEndsTheWaitAtOnceAndTheScheduledEndNeverArrives) {
  show();
  clock.advance(ms(500));
  splash->finishSplashAction();
  EXPECT_EQ(events.events, std::vector<std::string>{"wait"});
  // The clock now runs on past the scheduled end, and a second click follows. Still a single
  // "wait" is expected, so the click must both cancel the timer and make later clicks harmless.
  clock.advance(ms(10000));
  splash->finishSplashAction();
  EXPECT_EQ(events.events, std::vector<std::string>{"wait"});
}

TEST_F(Splash, FinishingReportsWillThenDidOnceWithOrWithoutTheFade) {
  struct Case {
    bool animated;
    std::vector<std::string> expected;
  } cases[] = {{false, {"will", "did"}}, {true, {"will animated", "did"}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.animated);
    // Each case needs a new splash because finishing works only once. The recorder is declared
    // first so that it outlives the splash pointing at it.
    SplashEvents recorder;
    SplashViewController own(nullptr, &clock);
    own.setDelegate(&recorder);
    own.show();
    ui::settle();
    own.finishSplash(c.animated);
    ui::settle();
    EXPECT_EQ(recorder.events, c.expected);
    EXPECT_EQ(own.splashAlpha(), 0.0);
    // A second end (another dialog's handler) reports nothing; the pending wait was dropped.
    own.finishSplash(c.animated);
    clock.advance(ms(10000));
    EXPECT_EQ(recorder.events, c.expected);
  }
}

// Gives the dialogs a host window and swaps the opener of outside addresses for one that records
// them in a list. Both settings outlive the fixture unless they are undone.
class Dialogs : public testing::Test {
 protected:
  Dialogs() {
    window.resize(375, 667);
    window.show();
    DialogBaseView::setHostWindow(&window);
    ui::installExternalUrlOpener([this](const QString& url) {
      opened.push_back(url);
      return true;
    });
  }
  // The opener captures this fixture and the host pointer refers to its window, so both are
  // withdrawn here. Members are destroyed after this body, so work still queued runs in the settle
  // while the window exists.
  ~Dialogs() override {
    ui::installExternalUrlOpener({});
    DialogBaseView::setHostWindow(nullptr);
    ui::settle();
  }
  QWidget window;
  std::vector<QString> opened;
};

TEST_F(Dialogs, FirstStartStoresTheInverseOfTheCheckAndReportsZero) {
  for (bool check : {true, false}) {
    SCOPED_TRACE(check);
    std::vector<int64_t> results;
    // A QPointer turns null when its object is deleted, so the check at the end of the round
    // proves the dialog was destroyed and not just hidden.
    QPointer<StartUpDialogView> dialog =
        StartUpDialogView::showWithHandler([&](DialogBaseView&, int64_t index) { results.push_back(index); });
    ui::settle();
    EXPECT_FALSE(dialog->oCheckBtn()->on());
    if (check) dialog->oCheckBtn()->click();
    EXPECT_EQ(dialog->oCheckBtn()->on(), check);
    dialog->oStartBtn()->click();
    ui::settle();
    EXPECT_EQ(results, std::vector<int64_t>{0});
    // The box means "do not show again" while the preference means "show": checked stores false,
    // unchecked stores true.
    EXPECT_EQ(PreferenceManager::sharedManager().connectDeviceStartUpOn(), !check);
    // Written, not left to the default.
    EXPECT_FALSE(PreferenceManager::sharedManager().prefObjectForKey(PreferenceManager::kPrefKeyConnectDeviceStartUpOn).isNull());
    EXPECT_TRUE(dialog.isNull());
    // Putting back a null value lets the next round, and the next test that expects a null
    // preference, start from nothing stored.
    PreferenceManager::sharedManager().setPrefObject(platform::Value(), PreferenceManager::kPrefKeyConnectDeviceStartUpOn);
  }
}

TEST_F(Dialogs, FirstStartWithoutAHandlerStaysAndStoresNothing) {
  auto* dialog = StartUpDialogView::showWithHandler({});
  ui::settle();
  dialog->oCheckBtn()->click();
  dialog->oStartBtn()->click();
  ui::settle();
  EXPECT_FALSE(dialog->isDisimised());
  EXPECT_TRUE(PreferenceManager::sharedManager().prefObjectForKey(PreferenceManager::kPrefKeyConnectDeviceStartUpOn).isNull());
  EXPECT_TRUE(dialog->oMessageLbl()->text().contains(screens::appDisplayName()));
  // With an empty handler the start button leaves the dialog open, so the test has to close it.
  dialog->dismissWithAnimated(false);
}

// The web site is a setting: unset, neither dialog offers it; set, both open that address.
TEST_F(Dialogs, TheWebSiteButtonsShowAndOpenOnlyTheAddressSet) {
  // The cast gives both list elements one type; a bare nullptr beside a string literal would not
  // deduce. Null stands for the unset address.
  for (const char* site : {static_cast<const char*>(nullptr), "https://maker.test/"}) {
    SCOPED_TRACE(site ? site : "unset");
    testsupport::ScopedEnv website("ORVALO_WEBSITE_URL", site);
    opened.clear();
    auto* welcome = StartUpDialogView::showWithHandler({});
    ui::settle();
    EXPECT_EQ(welcome->oWebSiteBtn()->isHidden(), site == nullptr);
    if (site) welcome->oWebSiteBtn()->click();
    welcome->dismissWithAnimated(false);

    std::vector<int64_t> results;
    QPointer<AppEvaluateDialogView> opinion =
        AppEvaluateDialogView::show(false, [&](DialogBaseView&, int64_t index) { results.push_back(index); });
    ui::settle();
    EXPECT_EQ(opinion->rateButton()->isHidden(), site == nullptr);
    // Calls the action directly, since the button is hidden when no address is set. The result
    // must be reported either way.
    opinion->buttonAction(AppEvaluateDialogView::kResultRateNow);
    ui::settle();
    EXPECT_EQ(results, std::vector<int64_t>{AppEvaluateDialogView::kResultRateNow});
    // With an address set, two entries are expected, one from each dialog; unset, none.
    EXPECT_EQ(opened, (site ? std::vector<QString>{site, site} : std::vector<QString>{}));
  }
}

// A links.json of other schemes: the welcome and the opinion request offer no web site, and
// their buttons, clicked all the same, open nothing.
TEST_F(Dialogs, AWebSiteOfAnotherSchemeIsNeitherOfferedNorOpened) {
  const testsupport::LinksFile links("ORVALO_WEBSITE_URL");
  for (const char* hostile : testsupport::kNonWebLinks) {
    SCOPED_TRACE(hostile);
    // Written before the dialogs of this round are built, so both are created under the current
    // address.
    links.write("websiteUrl", hostile);
    auto* welcome = StartUpDialogView::showWithHandler({});
    ui::settle();
    EXPECT_TRUE(welcome->oWebSiteBtn()->isHidden());
    // QPushButton's click() works on a hidden button, so this tests the handler itself and not
    // only the hiding.
    welcome->oWebSiteBtn()->click();
    welcome->dismissWithAnimated(false);

    std::vector<int64_t> results;
    QPointer<AppEvaluateDialogView> opinion =
        AppEvaluateDialogView::show(false, [&](DialogBaseView&, int64_t index) { results.push_back(index); });
    ui::settle();
    EXPECT_TRUE(opinion->rateButton()->isHidden());
    opinion->rateButton()->click();
    ui::settle();
    EXPECT_EQ(results, std::vector<int64_t>{AppEvaluateDialogView::kResultRateNow});
  }
  // The list is not cleared between rounds, so this one check covers every scheme in both dialogs.
  EXPECT_EQ(opened, std::vector<QString>{});
}

TEST_F(Dialogs, OpinionRequestReportsEachButtonAndOnlyTheFirstOpensTheSite) {
  testsupport::ScopedEnv website("ORVALO_WEBSITE_URL", "https://maker.test/");
  struct Case {
    const char* button;
    int64_t result;
    size_t opens;
  } cases[] = {{"rate", AppEvaluateDialogView::kResultRateNow, 1},
               {"later", AppEvaluateDialogView::kResultLater, 0},
               {"never", AppEvaluateDialogView::kResultNever, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    opened.clear();
    std::vector<int64_t> results;
    QPointer<AppEvaluateDialogView> dialog =
        AppEvaluateDialogView::show(false, [&](DialogBaseView&, int64_t index) { results.push_back(index); });
    ui::settle();
    // The table names buttons by word because each round builds a new dialog, whose button
    // pointers do not exist until then.
    QPushButton* button = std::string(c.button) == "rate"    ? dialog->rateButton()
                          : std::string(c.button) == "later" ? dialog->laterButton()
                                                              : dialog->neverButton();
    button->click();
    // A second click while it closes reports nothing more.
    if (dialog) dialog->buttonAction(c.result);
    ui::settle();
    EXPECT_EQ(results, std::vector<int64_t>{c.result});
    EXPECT_EQ(opened.size(), c.opens);
    EXPECT_TRUE(dialog.isNull());
  }
}

TEST_F(Dialogs, OpinionRequestNamesThePlayerOnceInTheTitleAndTwiceInTheMessage) {
  auto* dialog = AppEvaluateDialogView::show(false, {});
  ui::settle();
  const QString name = screens::appDisplayName();
  // Counting an empty name in a text would give a meaningless number, so the test stops here if
  // there is none.
  ASSERT_FALSE(name.isEmpty());
  EXPECT_EQ(dialog->oTitleLbl()->text().count(name), 1);
  EXPECT_EQ(dialog->oDetailLbl()->text().count(name), 2);
  // Two names could be filled in and a third placeholder left over; the count alone would not show
  // that.
  EXPECT_FALSE(dialog->oDetailLbl()->text().contains("%@"));
  dialog->laterButton()->click();
  ui::settle();
}

}  // namespace
