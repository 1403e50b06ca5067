/*
 * Shows confirmation, progress, choice, text and alert dialogs on one host window and checks what
 * they display, which index a tap reports and who closes them. Showing and closing finish in the
 * event loop, so the tests alternate a show or a click with settle() and look at the result
 * afterwards. Handlers append the indexes they receive to the fixture's taps, and a QPointer that
 * turns null proves that a dialog was deleted and not merely hidden. Where a test dismisses
 * without settling, the next settle() or TearDown completes the work.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "UiTestSupport.h"
#include "ui/controls/BusyIndicator.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/ProgressDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

namespace {

// The fixture owns the window and lends it to the dialogs through the static setHostWindow(), so
// it must be in place before the first show call.
struct FamilyFixture : ::testing::Test {
  void SetUp() override {
    window.reset(uitest::makeWindow(375, 667));
    DialogBaseView::setHostWindow(window.get());
  }
  void TearDown() override {
    // Animations end first so that the drain can deliver whatever their completion queued while
    // window and taps still exist; the members are destroyed only after TearDown.
    ui::Anim::finishAll();
    uitest::drain();
  }
  // Lets the queued insertion run and the animations end.
  void settle() {
    // The order matters: the first drain lets a queued show begin, finishAll() jumps its animation
    // to the end, and the second drain handles what that ending queued. With one drain less, a
    // test could look while work is still pending.
    uitest::drain();
    ui::Anim::finishAll();
    uitest::drain();
  }
  // Captures the fixture, so the handler is valid only during its own test. It doesn't dismiss
  // anything: a dialog that goes away after a recorded tap has closed itself.
  DialogBaseView::ClickButtonHandler recorder() {
    return [this](DialogBaseView&, int64_t index) { taps.push_back(index); };
  }
  std::unique_ptr<QWidget> window;
  std::vector<int64_t> taps;
};

using ShowOKCancel = std::function<OKCancelDialogView*(const QString&, const QString&, const QString&,
                                                       const QString&, DialogBaseView::ClickButtonHandler)>;

// Both confirmation classes run through the same tests. The name is the trace label and also the
// objectName expected of the dialog. The second entry wraps its call in a lambda returning the
// base pointer, so that both fit one function type.
const std::vector<std::pair<const char*, ShowOKCancel>> kConfirmations{
    {"OKCancelDialogView", OKCancelDialogView::showWithTitle},
    {"SettingsDialogView",
     [](auto&&... args) -> OKCancelDialogView* { return SettingsDialogView::showWithTitle(args...); }},
};

}  // namespace

TEST_F(FamilyFixture, ConfirmationShowsTheButtonsItsTitlesAskFor) {
  // An empty `only` means that no single button is expected.
  struct Case { QString ok, cancel; bool twoButtons; QString only; };
  // With both titles the pair of buttons appears. With one, the lone button carries whichever
  // title is left, so "" and "Cancel" give a single "Cancel". With none, no button shows at all.
  const Case cases[] = {
      {"OK", "Cancel", true, ""},
      {"OK", "", false, "OK"},
      {"", "Cancel", false, "Cancel"},
      {"", "", false, ""},
  };
  for (const auto& [name, show] : kConfirmations)
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << name << " ok=" << c.ok.toStdString() << " cancel=" << c.cancel.toStdString());
      QPointer<OKCancelDialogView> dialog = show("Title", "Message", c.ok, c.cancel, {});
      settle();
      EXPECT_EQ(dialog->objectName(), QString::fromLatin1(name));
      EXPECT_EQ(dialog->oOKCancelArea()->isVisible(), c.twoButtons);
      if (c.twoButtons) {
        EXPECT_EQ(dialog->oDeleteBtn()->text(), c.ok);
        EXPECT_EQ(dialog->oCancelBtn()->text(), c.cancel);
      }
      EXPECT_EQ(dialog->oOnlyBtn()->isVisible(), !c.only.isEmpty());
      if (!c.only.isEmpty()) {
        EXPECT_EQ(dialog->oOnlyBtn()->text(), c.only);
      }
      // The message is the same in all four cases, so its area needs height even where there is no
      // button.
      EXPECT_GT(dialog->messageAreaHeight(), 0);
      // Each pass removes its dialog before the next one opens on the same window, and the null
      // check after settle() shows that the object itself is gone.
      dialog->dismissWithAnimated(false);
      settle();
      EXPECT_TRUE(dialog.isNull());
    }
}

TEST_F(FamilyFixture, ConfirmationReportsOneForOKZeroForCancelAndDismisses) {
  for (const auto& [name, show] : kConfirmations) {
    SCOPED_TRACE(name);
    taps.clear();
    QPointer<OKCancelDialogView> a = show("Delete?", "", "Delete", "Cancel", recorder());
    QPointer<OKCancelDialogView> b = show("Delete?", "", "Delete", "Cancel", recorder());
    QPointer<OKCancelDialogView> c = show("Done", "", "OK", "", recorder());
    QPointer<OKCancelDialogView> d = show("Done", "", "", "Close", nullptr);
    settle();
    EXPECT_EQ(a->messageAreaHeight(), 0) << "no message: the title stands alone";
    // click() acts on the button itself and not on a point of the screen, so each dialog answers
    // although four are up at once.
    a->oDeleteBtn()->click();
    b->oCancelBtn()->click();
    c->oOnlyBtn()->click();
    d->oOnlyBtn()->click();  // without a handler it still closes
    settle();
    // Delete gives 1, Cancel gives 0 and the lone OK gives 1. Close adds nothing, as its dialog
    // has no handler, so four clicks leave three entries.
    EXPECT_EQ(taps, (std::vector<int64_t>{1, 0, 1}));
    EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull() && d.isNull());
  }
}

TEST_F(FamilyFixture, TextsFromOutsideShowAsWrittenNeverAsMarkup) {
  QPointer<OKCancelDialogView> dialog =
      OKCancelDialogView::showWithTitle("<b>Live</b> %@", "<img src=x>", "OK", "", {});
  settle();
  // QLabel's default format guesses from the text whether it is markup. text() returns the string
  // as it was set in either case, so it is the format checks that prove the tags appear literally.
  EXPECT_EQ(dialog->oTitleLbl()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog->oMessageLbl()->textFormat(), Qt::PlainText);
  EXPECT_EQ(dialog->oTitleLbl()->text(), QStringLiteral("<b>Live</b> %@"));
  dialog->dismissWithAnimated(false);
}

TEST_F(FamilyFixture, ProgressHasNoButtonsAndGoesWhenItsOwnerDismissesIt) {
  QPointer<ProgressDialogView> progress = ProgressDialogView::show();
  // The object exists at once, but it becomes visible only after the event loop has run.
  EXPECT_FALSE(progress->isVisible());
  settle();
  EXPECT_TRUE(progress->isVisible());
  EXPECT_TRUE(progress->findChildren<QPushButton*>().isEmpty());
  // There is no button to tap, so whoever holds the pointer has to end the dialog; settle() then
  // finishes the closing animation.
  progress->dismissWithAnimated(true);
  settle();
  EXPECT_TRUE(progress.isNull());
}

TEST_F(FamilyFixture, ProgressShowsATurningIndicatorThatRunsOnlyWhileShown) {
  QPointer<ProgressDialogView> progress = ProgressDialogView::show();
  settle();
  auto* indicator = progress->findChild<ui::BusyIndicator*>(QStringLiteral("oIndicator"));
  ASSERT_NE(indicator, nullptr);
  EXPECT_TRUE(indicator->isVisible());
  EXPECT_TRUE(indicator->isSpinning());
  // It lies inside the panel, whole.
  const QRect inPanel(indicator->mapTo(progress->oContentsView(), QPoint(0, 0)), indicator->size());
  // The indicator's own position is relative to its direct parent, so it is mapped to the panel
  // before the two rectangles are compared.
  EXPECT_TRUE(progress->oContentsView()->rect().contains(inPanel));

  // Renders the indicator into a transparent image. DrawChildren without DrawWindowBackground
  // leaves the background out, so the pixels found are the ones the indicator painted.
  auto frame = [indicator] {
    QImage image(indicator->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    indicator->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
  };
  const QImage first = frame();
  // Stepping by hand makes the second frame differ without waiting for a timer.
  indicator->advance();
  const QImage second = frame();
  EXPECT_NE(first, second);
  // Drawn, and in the accent colour at its brightest.
  bool accentSeen = false;
  // QColor built from a pixel drops its alpha, so a half transparent accent pixel would compare
  // equal as well; the separate alpha test accepts full opacity only. Both loops stop at the first
  // match.
  for (int y = 0; y < second.height() && !accentSeen; ++y)
    for (int x = 0; x < second.width() && !accentSeen; ++x)
      accentSeen = QColor(second.pixel(x, y)) == ui::Appearance::accent() && qAlpha(second.pixel(x, y)) == 255;
  EXPECT_TRUE(accentSeen);

  // Hidden, it costs no timer.
  progress->hide();
  // Hiding the dialog has to reach the indicator inside it, and at once, since no settle() comes
  // between.
  EXPECT_FALSE(indicator->isSpinning());
  // Hiding doesn't end the dialog: it still has to be dismissed before its object goes.
  progress->dismissWithAnimated(false);
  settle();
  EXPECT_TRUE(progress.isNull());
}

TEST_F(FamilyFixture, SingleSelectShowsOneRowPerTitleAndLeavesDismissingToItsHandler) {
  struct Case { QStringList titles; int shown; };
  // Two titles give two rows, seven give the first five, and an empty list gives none.
  for (const Case& c : {Case{{"A", "B"}, 2}, Case{{"1", "2", "3", "4", "5", "6", "7"}, 5}, Case{{}, 0}}) {
    QPointer<SingleSelectDialogView> dialog = SingleSelectDialogView::showWithTitle("Sort", c.titles, {});
    settle();
    for (int i = 0; i < SingleSelectDialogView::kItemCount; ++i) {
      const auto& item = dialog->items()[i];
      // Every row slot exists whatever the number of titles; an unused one is hidden and takes no
      // height. Titles are read only below c.shown, which keeps the index inside the shorter
      // lists.
      EXPECT_EQ(item.height, i < c.shown ? SingleSelectDialogView::kItemHeight : 0) << i;
      EXPECT_EQ(item.button->isVisible(), i < c.shown) << i;
      if (i < c.shown) {
        EXPECT_EQ(item.button->text(), c.titles[i]);
      }
    }
    dialog->dismissWithAnimated(false);
  }

  QPointer<SingleSelectDialogView> dialog =
      SingleSelectDialogView::showWithTitle("Sort", {"Title", "Artist"}, recorder());
  settle();
  // There is no cancel button among the rows, which is why -1 can stand for "nothing chosen" in
  // the taps below.
  EXPECT_EQ(dialog->cancelButtonIndex(), -1);
  dialog->items()[1].button->click();
  dialog->buttonDidTap(dialog->oTitleLbl());  // any other sender: no choice
  settle();
  // The first tap leaves the dialog up, so the second still arrives: row 1 reports 1, then the
  // title label, which is no row, reports -1.
  EXPECT_EQ(taps, (std::vector<int64_t>{1, -1}));
  EXPECT_FALSE(dialog.isNull()) << "stays until the handler dismisses it";
  // The new handler takes the recorder's place and dismisses, so the same kind of tap now closes
  // the dialog.
  dialog->setClickButtonHandler([](DialogBaseView& d, int64_t) { d.dismissWithAnimated(true); });
  dialog->items()[0].button->click();
  settle();
  EXPECT_TRUE(dialog.isNull());
}

// A title longer than the designed panel widens the choice within its window: whole in a wide
// window, cut with "…" (whole as its tooltip) only where the window leaves no more room.
TEST_F(FamilyFixture, SingleSelectWidensForItsTitlesWithinItsWindow) {
  const QString longTitle = QStringLiteral("Move to the imported library of this computer, keeping the folders");
  for (int width : {1280, 375}) {
    SCOPED_TRACE(width);
    // The width is set before the dialog is shown, because it decides how far the panel can grow.
    window->resize(width, 667);
    QPointer<SingleSelectDialogView> dialog =
        SingleSelectDialogView::showWithTitle("Edit", {"Copy", longTitle, "Delete"}, {}, {2});
    settle();
    const QRect panel(dialog->oContentsView()->mapTo(window.get(), QPoint(0, 0)), dialog->oContentsView()->size());
    EXPECT_TRUE(window->rect().contains(panel));
    QPushButton* button = dialog->items()[1].button;
    // The tooltip holds the whole title at both widths, not only where the button cuts it.
    EXPECT_EQ(button->toolTip(), longTitle);
    if (width == 1280) {
      EXPECT_EQ(button->text(), longTitle);
      EXPECT_GT(panel.width(), DialogBaseView::kPanelWidth);
    } else {
      // In the narrow window the panel takes all the room there is: 375 less one side margin on
      // each side.
      EXPECT_EQ(panel.width(), width - 2 * DialogBaseView::kSideMargin);
      EXPECT_TRUE(button->text().endsWith(QChar(0x2026))) << button->text().toStdString();
    }
    // Holds for the whole title and for the cut one: the text as set, in the button's own font, is
    // no wider than the button.
    EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()), button->width());
    dialog->dismissWithAnimated(false);
    settle();
  }
}

// A choice asked for inside a PopupScope (a right-click on a row) is a context menu at the
// pointer: the same indexes reach the handler, a close without a choice reports -1 as a tap
// beside the panel does, the deletion is marked, and the dialog never shows and goes after.
TEST_F(FamilyFixture, SingleSelectInAPopupScopeIsAContextMenuAnsweringTheSameIndexes) {
  // isVisible() is false for every child of a hidden window. With the window shown, the check on
  // the dialog below says something about the dialog itself.
  window->show();
  struct Case {
    const char* name;
    int choose;  // -1: closed without a choice
    std::vector<int64_t> taps;
  };
  for (const Case& c : {Case{"the deletion", 1, {1}}, Case{"the first", 0, {0}}, Case{"closed", -1, {-1}}}) {
    SCOPED_TRACE(c.name);
    taps.clear();
    QPointer<SingleSelectDialogView> dialog;
    const QPoint at = window->mapToGlobal(QPoint(40, 50));
    {
      // The scope ends before settle() runs the event loop, so the dialog has to take note of the
      // popup position during the show call.
      DialogBaseView::PopupScope popup(at);
      dialog = SingleSelectDialogView::showWithTitle("Night Ferry & Co", {"Rename", "Delete & Forget"}, recorder(), {1});
    }
    settle();
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(DialogBaseView::keyDialog(window.get()), nullptr) << "the keys stay with the menu";
    QMenu* menu = nullptr;
    // Menus from earlier passes may still be children of the window, so the visible one is picked
    // and not simply the first.
    for (QMenu* open : window->findChildren<QMenu*>(QStringLiteral("ActionSheet")))
      if (open->isVisible()) menu = open;
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->pos(), at);
    const QList<QAction*> actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("Night Ferry & Co"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("Rename"));
    // In a menu entry a single ampersand marks the mnemonic letter and isn't drawn. Doubled, it
    // appears once, as in the title that was passed.
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Delete && Forget")) << "shown as written";
    EXPECT_FALSE(actions[1]->property("destructive").toBool());
    EXPECT_TRUE(actions[2]->property("destructive").toBool());
    // The dialog's title is the first action, so choice 0 is actions[1] and choice 1 is
    // actions[2].
    if (c.choose >= 0) actions[1 + c.choose]->trigger();
    // trigger() doesn't close the menu by itself, so it is hidden here. After a choice this must
    // not add a -1 to the taps; without one, it is what produces the -1.
    menu->hide();
    settle();
    EXPECT_EQ(taps, c.taps);
    EXPECT_TRUE(dialog.isNull()) << "goes once answered";
  }
  // Outside the scope the same call shows the dialog, the deletion in the destructive style.
  QPointer<SingleSelectDialogView> dialog =
      SingleSelectDialogView::showWithTitle("Night Ferry", {"Rename", "Delete"}, recorder(), {1});
  settle();
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_EQ(dialog->items()[1].button->property("variant").toString(), QStringLiteral("destructive"));
  // A property that was not set reads as an empty string, so this row carries no style of its own.
  EXPECT_EQ(dialog->items()[0].button->property("variant").toString(), QString());
  dialog->dismissWithAnimated(false);
  settle();
}

// Save follows the text alone; the dialog shows nothing beyond its title, message, field and
// buttons, whatever the text.
TEST_F(FamilyFixture, SaveIsEnabledOnlyForAcceptableTextBothWhenShownAndAfterEdits) {
  // An empty `typed` means that the field is cleared; other text is added after what is there.
  struct Case { bool password; QString prefilled; bool enabled; QString typed; bool enabledAfter; };
  const QString seven = QStringLiteral("1234567");
  // Seven visible characters keep Save disabled although they take 14 units, so the length is not
  // counted in UTF-16 units. One more emoji makes eight and enables it.
  const QString sevenEmoji = QString::fromUtf8("😀😀😀😀😀😀😀");  // 14 UTF-16 units
  const Case cases[] = {
      {false, "", false, "a", true},
      {false, "Mix", true, "", false},
      {true, seven, false, "8", true},
      {true, sevenEmoji, false, QString::fromUtf8("😀"), true},
      {true, "", false, "abcdefg", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.password ? "password " : "text ") << c.prefilled.toStdString());
    EditTextDialogView* dialog =
        c.password ? static_cast<EditTextDialogView*>(EditPasswordTextDialogView::showWithTitle(
                         "Password", "At least 8", c.prefilled, "Password", true, "Save", "Cancel", recorder()))
                   : EditTextDialogView::showWithTitle("Name", "", c.prefilled, "Save", "Cancel", recorder());
    settle();
    EXPECT_EQ(dialog->oSaveBtn()->isEnabled(), c.enabled);
    // The labels shown: the title, and the message when there is one.
    const auto shownLabels = [&] {
      std::set<QLabel*> shown;
      for (QLabel* label : dialog->findChildren<QLabel*>())
        if (label->isVisibleTo(dialog)) shown.insert(label);
      return shown;
    };
    std::set<QLabel*> expected{dialog->oTitleLbl()};
    if (c.password) expected.insert(dialog->oMessageLbl());
    EXPECT_EQ(shownLabels(), expected);
    if (c.typed.isEmpty())
      dialog->oTextField()->clear();
    else
      dialog->oTextField()->end(false);  // the field opens with its text chosen: add after it
    if (!c.typed.isEmpty()) dialog->oTextField()->insert(c.typed);
    // Read without settle(): Save has to follow an edit at once, not when the event loop next
    // runs.
    EXPECT_EQ(dialog->oSaveBtn()->isEnabled(), c.enabledAfter);
    EXPECT_EQ(shownLabels(), expected);
    if (c.password) {
      EXPECT_EQ(dialog->oTextField()->echoMode(), QLineEdit::Password);
      EXPECT_EQ(dialog->oTextField()->placeholderText(), QStringLiteral("Password"));
    }
    dialog->dismissWithAnimated(false);
  }
}

TEST_F(FamilyFixture, TextDialogHandsTheTextToItsHandlerAndIgnoresButtonsWithoutOne) {
  QString saved;
  QPointer<EditTextDialogView> dialog = EditTextDialogView::showWithTitle(
      "Rename", "", "Old", "Save", "Cancel", [&](DialogBaseView& d, int64_t index) {
        taps.push_back(index);
        // The text is read while the dialog still exists. The cast holds because this handler is
        // given to an EditTextDialogView only.
        saved = static_cast<EditTextDialogView&>(d).editText();
      });
  settle();
  dialog->oTextField()->setText(QStringLiteral("New name"));
  dialog->oSaveBtn()->click();
  settle();
  EXPECT_EQ(taps, std::vector<int64_t>{1});
  EXPECT_EQ(saved, QStringLiteral("New name"));
  // The handler didn't dismiss, so the text dialog closed by itself after reporting.
  EXPECT_TRUE(dialog.isNull());

  // Unlike a confirmation, which closes even without a handler, this one stays open when either
  // button is pressed.
  QPointer<EditTextDialogView> orphan = EditTextDialogView::showWithTitle("Rename", "", "x", "Save", "Cancel", {});
  settle();
  orphan->oCancelBtn()->click();
  orphan->oSaveBtn()->click();
  settle();
  EXPECT_FALSE(orphan.isNull()) << "without a handler the buttons do nothing";
  EXPECT_TRUE(orphan->isVisible());
  orphan->dismissWithAnimated(false);
}

namespace {

// Whether every shown text of `dialog`'s panel has the height its wrapped lines need at its
// width, and every shown part lies inside the panel; the first failure, or "".
std::string cutText(DialogBaseView& dialog) {
  QWidget* panel = dialog.oContentsView();
  for (QLabel* label : panel->findChildren<QLabel*>()) {
    if (!label->isVisibleTo(panel) || label->text().isEmpty()) continue;
    if (label->height() < label->heightForWidth(label->width()))
      return label->objectName().toStdString() + " is " + std::to_string(label->height()) + " high, needs " +
             std::to_string(label->heightForWidth(label->width()));
  }
  // The search includes nested widgets, so each is mapped to the panel's coordinates. Hidden ones
  // are skipped, as they take no part in what is seen.
  for (QWidget* part : panel->findChildren<QWidget*>()) {
    if (!part->isVisibleTo(panel)) continue;
    const QRect inPanel(part->mapTo(panel, QPoint(0, 0)), part->size());
    if (!panel->rect().contains(inPanel))
      return part->objectName().toStdString() + " reaches out of the panel";
  }
  return {};
}

}  // namespace

TEST_F(FamilyFixture, ThePanelIsAsHighAsItsWrappedTextsNeedEvenWhenTheyChange) {
  // The long path has no spaces, which makes it a hard text to wrap.
  const QString path = QStringLiteral("/home/ann/.local/share/orvalo/Documents/.ovmedia.db.damaged-20261214-111405");
  const QString english = QStringLiteral(
      "The library file could not be read. It was moved aside as %1 and the library is being rebuilt from your "
      "Documents folder. Nothing of yours was overwritten.").arg(path);
  // Hardly any spaces here, so the lines break between characters and not between words as in
  // English.
  const QString japanese = QStringLiteral(
      "ライブラリのファイルを読み込めませんでした。%1 として別の場所に移し、書類フォルダから"
      "ライブラリを作り直しています。あなたのデータは上書きされていません。").arg(path);
  using Show = std::function<DialogBaseView*(const QString& message)>;
  // Kept outside the lambda so that the alert outlives the show call. It is set only by the alert
  // entry, and so also tells the end of the loop how to close.
  std::unique_ptr<AlertView> alert;
  const std::vector<std::pair<const char*, Show>> families{
      {"confirmation", [](const QString& m) { return OKCancelDialogView::showWithTitle("Damaged file", m, "OK", "", {}); }},
      {"two buttons", [](const QString& m) { return OKCancelDialogView::showWithTitle("Damaged file", m, "OK", "Cancel", {}); }},
      {"settings", [](const QString& m) { return SettingsDialogView::showWithTitle("Damaged file", m, "OK", "Cancel", {}); }},
      {"alert", [&](const QString& m) -> DialogBaseView* {
         alert = std::make_unique<AlertView>(QString(), m, nullptr, QStringLiteral("OK"), QStringList{});
         alert->showInViewController(window.get());
         // A panel from the previous message may still be a child of the window, so dismissed ones
         // are passed over.
         for (auto* panel : window->findChildren<DialogBaseView*>(QStringLiteral("AlertView")))
           if (!panel->isDisimised()) return panel;
         return nullptr;
       }},
  };
  for (const auto& [name, show] : families)
    for (const QString& message : {english, japanese}) {
      QPointer<DialogBaseView> dialog = show(message);
      settle();
      ASSERT_TRUE(dialog);
      EXPECT_EQ(cutText(*dialog), "") << name;
      EXPECT_GE(dialog->panelHeight(), dialog->neededHeight()) << name;
      // A longer text while shown: the panel grows with it.
      const int before = dialog->panelHeight();
      auto* label = dialog->findChild<QLabel*>(QStringLiteral("oMessageLbl"));
      ASSERT_NE(label, nullptr);
      // The text is set on the label directly, so the panel has to notice the change by itself.
      // With the message twice and an empty line between, it must become higher.
      label->setText(message + QStringLiteral("\n\n") + message);
      settle();
      EXPECT_GT(dialog->panelHeight(), before) << name;
      EXPECT_EQ(cutText(*dialog), "") << name << " after the text changed";
      // Destroying the AlertView stands in for dismissing its panel, and leaves the pointer null
      // again.
      if (alert)
        alert.reset();
      else
        dialog->dismissWithAnimated(false);
      settle();
    }
}
