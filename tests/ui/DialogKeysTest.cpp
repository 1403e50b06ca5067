// An open dialog is modal for the keyboard: keys typed while it is up answer it (Escape cancels,
// Return and Enter press the default button) and never reach the window's shortcuts or the
// widgets it covers; once it closes, the keys and the focus are the window's again. Keys go
// through Qt's own shortcut matching (QTest), as the window system's do.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <vector>

#include "UiTestSupport.h"
#include "ui/dialogs/AlertView.h"
#include "ui/dialogs/EditTextDialogView.h"
#include "ui/dialogs/OKCancelDialogView.h"
#include "ui/dialogs/SingleSelectDialogView.h"
#include "ui/kit/Anim.h"
#include "ui/kit/FocusRing.h"

namespace {

// A window with a focused field and shortcuts of its own, so that a key the dialog lets through
// leaves a trace either in the field's text or in `shortcuts`.
struct DialogKeys : ::testing::Test {
  void SetUp() override {
    window.reset(uitest::makeWindow(375, 667));
    DialogBaseView::setHostWindow(window.get());
    field = new QLineEdit(window.get());
    field->setObjectName(QStringLiteral("beneath"));
    field->show();
    // Escape and Return are also the dialogs' own answers, so a key handled twice would show up
    // here. The two Alt combinations mean nothing to a dialog.
    for (const QKeySequence& keys : {QKeySequence(Qt::Key_Escape), QKeySequence(Qt::ALT | Qt::Key_Left),
                                     QKeySequence(Qt::ALT | Qt::Key_1), QKeySequence(Qt::Key_Return)}) {
      auto* shortcut = new QShortcut(keys, window.get());
      QObject::connect(shortcut, &QShortcut::activated, [this, keys] { shortcuts.push_back(keys.toString()); });
    }
    window->activateWindow();
    // Qt delivers focus and shortcuts only within the active window, so it is made active before
    // the field takes the focus.
    QApplication::setActiveWindow(window.get());
    field->setFocus();
    uitest::drain();
    // A fatal failure in SetUp skips the test body, so no test runs without the field as the place
    // the focus comes back to.
    ASSERT_EQ(QApplication::focusWidget(), field);
  }
  void TearDown() override {
    ui::Anim::finishAll();
    uitest::drain();
    // The host window is a static setting that would outlast this fixture; it is cleared after the
    // dialogs have finished and before the window is destroyed.
    DialogBaseView::setHostWindow(nullptr);
  }
  void settle() {
    uitest::drain();
    ui::Anim::finishAll();
    uitest::drain();
  }
  // A key as the user types it: to the focused widget, through the shortcut map first.
  void type(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // The target is looked up anew for each key, as an earlier key may have moved the focus or
    // closed a dialog. Without a focused widget the window gets the key.
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : window.get();
    QTest::keyClick(target, key, modifiers);
    settle();
  }
  DialogBaseView::ClickButtonHandler recorder() {
    // This handler dismisses after recording, so an answered dialog closes whatever its class does
    // by itself.
    return [this](DialogBaseView& dialog, int64_t index) {
      taps.push_back(index);
      dialog.dismissWithAnimated(true);
    };
  }
  // A dismissed dialog may exist for a while as its animation runs, so a pointer that isn't null
  // is not enough to call it open.
  static bool open(const QPointer<DialogBaseView>& dialog) { return dialog && !dialog->isDisimised(); }

  std::unique_ptr<QWidget> window;
  // The window is its parent and deletes it.
  QLineEdit* field = nullptr;
  std::vector<QString> shortcuts;
  std::vector<int64_t> taps;
};

}  // namespace

TEST_F(DialogKeys, EscapeCancelsAndReturnPressesTheDefault) {
  using Show = std::function<DialogBaseView*(DialogBaseView::ClickButtonHandler)>;
  // Builds a show function for the given titles. They are captured by value because the function
  // is called long after these parameters are gone.
  auto okCancel = [](QString ok, QString cancel) -> Show {
    return [=](DialogBaseView::ClickButtonHandler handler) {
      return OKCancelDialogView::showWithTitle("Delete?", "", ok, cancel, std::move(handler));
    };
  };
  const Show editText = [](DialogBaseView::ClickButtonHandler handler) {
    return EditTextDialogView::showWithTitle("Name", "", "Road Songs", "Save", "Cancel", std::move(handler));
  };
  const Show emptyText = [](DialogBaseView::ClickButtonHandler handler) {
    return EditTextDialogView::showWithTitle("Name", "", "", "Save", "Cancel", std::move(handler));
  };
  const Show choices = [](DialogBaseView::ClickButtonHandler handler) {
    return SingleSelectDialogView::showWithTitle("Sort", {"Title", "Artist"}, std::move(handler));
  };
  struct Case {
    const char* name;
    Show show;
    Qt::Key key;
    std::vector<int64_t> taps;  // empty: nothing pressed, the dialog stays
  };
  // The rule the cases spell out: Escape gives the cancel index 0, or 1 where OK is the only
  // button, or -1 for a choice list. Return gives 1 where there is an enabled default button. With
  // an empty name Save is disabled, so Return does nothing.
  const Case cases[] = {
      {"confirmation, Escape", okCancel("OK", "Cancel"), Qt::Key_Escape, {0}},
      {"confirmation, Return", okCancel("OK", "Cancel"), Qt::Key_Return, {1}},
      {"confirmation, keypad Enter", okCancel("OK", "Cancel"), Qt::Key_Enter, {1}},
      {"notice, Escape acknowledges", okCancel("OK", ""), Qt::Key_Escape, {1}},
      {"notice, Return acknowledges", okCancel("OK", ""), Qt::Key_Return, {1}},
      {"text, Return saves", editText, Qt::Key_Return, {1}},
      {"text, Escape cancels", editText, Qt::Key_Escape, {0}},
      {"text, Return without an acceptable name", emptyText, Qt::Key_Return, {}},
      {"choices, Escape chooses nothing", choices, Qt::Key_Escape, {-1}},
      {"choices, Return has no default", choices, Qt::Key_Return, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taps.clear();
    shortcuts.clear();
    QPointer<DialogBaseView> dialog = c.show(recorder());
    settle();
    ASSERT_TRUE(dialog && dialog->isVisible());
    type(c.key);
    EXPECT_EQ(taps, c.taps);
    // The message is evaluated only when the check fails, that is when the list has an entry, so
    // front() isn't called on an empty one.
    EXPECT_TRUE(shortcuts.empty()) << shortcuts.front().toStdString();
    // The dialog must be closed exactly when a tap was expected.
    EXPECT_EQ(open(dialog), c.taps.empty());
    if (open(dialog)) dialog->dismissWithAnimated(false);
    settle();
    EXPECT_EQ(QApplication::focusWidget(), field) << "the focus goes back where it was";
  }
}

TEST_F(DialogKeys, AlertsCancelWithEscapeAndTakeTheirOnlyOtherButtonOnReturn) {
  struct Case {
    const char* name;
    QString cancel;
    QStringList others;
    Qt::Key key;
    std::vector<int64_t> taps;
  };
  // Cancel has index 0 and the others count from 1, so Return on "Retry" gives 1. With two others
  // there is no single candidate and Return does nothing. A lone "OK" is passed as the cancel
  // title, so both keys give 0.
  const Case cases[] = {
      {"cancel and one, Escape", "Cancel", {"Retry"}, Qt::Key_Escape, {0}},
      {"cancel and one, Return", "Cancel", {"Retry"}, Qt::Key_Return, {1}},
      {"cancel and two, Return chooses none", "Cancel", {"Copy", "Move"}, Qt::Key_Return, {}},
      {"only OK, Escape", "OK", {}, Qt::Key_Escape, {0}},
      {"only OK, Return", "OK", {}, Qt::Key_Return, {0}},
      {"no cancel, two, Escape chooses none", "", {"Copy", "Move"}, Qt::Key_Escape, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    taps.clear();
    auto alert = std::make_shared<BlocksAlertView>(
        "Title", "Message", [this](AlertView&, int64_t index) { taps.push_back(index); }, c.cancel, c.others);
    alert->showInViewController(window.get());
    settle();
    QPointer<DialogBaseView> panel = alert->panel();
    type(c.key);
    EXPECT_EQ(taps, c.taps);
    EXPECT_EQ(alert->isShown(), c.taps.empty());
    EXPECT_TRUE(shortcuts.empty());
    // Takes down an alert that no key answered, so that the next pass starts with none. Whatever
    // this reports doesn't matter, as taps is cleared first.
    if (alert->isShown()) alert->dismissWithClickedButtonIndex(-1, false);
    settle();
  }
}

TEST_F(DialogKeys, TheWindowsShortcutsAndTheCoveredWidgetsGetNothingWhileADialogIsOpen) {
  QPointer<DialogBaseView> dialog = OKCancelDialogView::showWithTitle("Delete?", "", "OK", "Cancel", recorder());
  settle();
  // Two keys that are shortcuts of the window, then a letter that the field underneath would
  // accept.
  type(Qt::Key_Left, Qt::AltModifier);
  type(Qt::Key_1, Qt::AltModifier);
  type(Qt::Key_A);
  EXPECT_TRUE(shortcuts.empty());
  EXPECT_TRUE(open(dialog));
  EXPECT_TRUE(field->text().isEmpty()) << "typed into the field under the dialog";

  // A screen below taking the focus, or Tab past the last button, leaves the keys with the dialog.
  field->setFocus();
  // Four Tabs are more than the two buttons, so the focus passes the last one at least once. The
  // letter typed next shows whether it slipped out to the field.
  for (int i = 0; i < 4; ++i) type(Qt::Key_Tab);
  type(Qt::Key_B);
  EXPECT_TRUE(field->text().isEmpty());
  EXPECT_TRUE(dialog->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == dialog);

  type(Qt::Key_Escape);
  EXPECT_EQ(taps, std::vector<int64_t>{0});
  EXPECT_TRUE(shortcuts.empty());
  // Closed, the window has its keys again.
  type(Qt::Key_Escape);
  type(Qt::Key_Left, Qt::AltModifier);
  // Escape was typed twice but is listed once: the dialog took the first as its cancel, and only
  // the second, with the dialog gone, reached the window.
  EXPECT_EQ(shortcuts, (std::vector<QString>{"Esc", "Alt+Left"}));
}

TEST_F(DialogKeys, StackedDialogsAnswerFromTheTop) {
  std::vector<QString> answered;
  // The title is copied into the handler, which runs after this call has returned; `answered` is
  // shared by reference so that both dialogs write to one list.
  auto show = [&](const QString& title) {
    return QPointer<DialogBaseView>(OKCancelDialogView::showWithTitle(
        title, "", "OK", "Cancel", [&answered, title](DialogBaseView& d, int64_t) {
          answered.push_back(title);
          d.dismissWithAnimated(true);
        }));
  };
  QPointer<DialogBaseView> lower = show("lower");
  // The lower dialog is fully up before the upper one opens, which fixes their order.
  settle();
  QPointer<DialogBaseView> upper = show("upper");
  settle();
  EXPECT_EQ(DialogBaseView::keyDialog(window.get()), upper.data());
  type(Qt::Key_Escape);
  EXPECT_EQ(answered, std::vector<QString>{"upper"});
  EXPECT_TRUE(open(lower));
  // With the upper dialog closed, the keys pass to the one below and not to the window.
  EXPECT_EQ(DialogBaseView::keyDialog(window.get()), lower.data());
  type(Qt::Key_Return);
  EXPECT_EQ(answered, (std::vector<QString>{"upper", "lower"}));
  EXPECT_EQ(DialogBaseView::keyDialog(window.get()), nullptr);
  EXPECT_EQ(QApplication::focusWidget(), field);
  EXPECT_TRUE(shortcuts.empty());
}

TEST_F(DialogKeys, AHeldKeyDoesNotAnswerTheNextDialog) {
  // The repeats of a Return that answered one dialog arrive at the one that opens after it.
  QPointer<DialogBaseView> dialog = OKCancelDialogView::showWithTitle("Delete?", "", "OK", "Cancel", recorder());
  settle();
  for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
    // The last argument marks the event as an auto-repeat. It is sent straight to the focused
    // widget because keyClick() types fresh presses.
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(QApplication::focusWidget(), &repeat);
  }
  settle();
  // The recorder dismisses on any answer, so a dialog still open with no taps has ignored both
  // keys.
  EXPECT_TRUE(open(dialog));
  EXPECT_TRUE(taps.empty());
  dialog->dismissWithAnimated(false);
}

TEST_F(DialogKeys, TextDialogsPutTheCursorInTheirFieldSoTypingNamesWhatReturnSaves) {
  QString saved;
  QPointer<EditTextDialogView> dialog = EditTextDialogView::showWithTitle(
      "Name", "", "Preset 1", "Save", "Cancel", [&saved](DialogBaseView& shown, int64_t index) {
        // Only Save, index 1, stores the text, so `saved` stays empty if Return presses anything
        // else.
        if (index == 1) saved = static_cast<EditTextDialogView&>(shown).editText();
      });
  settle();
  ASSERT_TRUE(dialog && dialog->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), dialog->oTextField());
  // The field opens with its text selected: the first letter replaces "Preset 1" and the others
  // follow it.
  for (Qt::Key key : {Qt::Key_B, Qt::Key_A, Qt::Key_S, Qt::Key_S}) type(key);
  EXPECT_EQ(dialog->editText(), "bass") << "the proposed name is replaced";
  type(Qt::Key_Return);
  EXPECT_EQ(saved, "bass");
  // This handler didn't dismiss, so the dialog closed after Save by itself.
  EXPECT_FALSE(open(QPointer<DialogBaseView>(dialog.data())));
  EXPECT_EQ(QApplication::focusWidget(), field);

  // Back on top after a dialog above it closes, it gives the cursor to its field again.
  QPointer<EditTextDialogView> under =
      EditTextDialogView::showWithTitle("Name", "", "x", "Save", "Cancel", recorder());
  settle();
  QPointer<DialogBaseView> above = OKCancelDialogView::showWithTitle("Sure?", "", "OK", "Cancel", recorder());
  settle();
  type(Qt::Key_Escape);
  // Escape went to the dialog on top; the text dialog beneath must have survived it unanswered.
  ASSERT_FALSE(open(above));
  ASSERT_TRUE(under);
  EXPECT_EQ(QApplication::focusWidget(), under->oTextField());
  under->dismissWithAnimated(false);
  settle();
}

namespace {

// A menu: entries and a Cancel at the end, and no key buttons of its own.
class MenuDialog final : public DialogBaseView {
 public:
  // The list is borrowed, so it must outlive the dialog. Each name is a string literal, which lets
  // the click handler keep the bare pointer after the loop has ended.
  explicit MenuDialog(std::vector<QString>* pressed) : DialogBaseView(200) {
    for (const char* name : {"oFirstBtn", "oSecondBtn", "oCancelBtn"}) {
      auto* button = new QPushButton(QString::fromLatin1(name), oContentsView());
      button->setObjectName(QString::fromLatin1(name));
      contentsLayout()->addWidget(button);
      connect(button, &QPushButton::clicked, this, [this, pressed, name] {
        pressed->push_back(QString::fromLatin1(name));
        dismissWithAnimated(true);
      });
    }
  }
};

}  // namespace

TEST_F(DialogKeys, EscapeClosesAMenuByItsCancelAndReturnPressesTheEntryTheKeyboardReached) {
  std::vector<QString> pressed;
  // QPointer doesn't own the menu; it only tells when it has gone after its dismissal.
  QPointer<DialogBaseView> menu = new MenuDialog(&pressed);
  menu->showWithAnimated(true);
  settle();
  type(Qt::Key_Return);
  EXPECT_TRUE(pressed.empty()) << "no entry is the default";
  type(Qt::Key_Escape);
  // The button's own click handler ran, so Escape pressed Cancel and didn't just close the menu.
  EXPECT_EQ(pressed, std::vector<QString>{QStringLiteral("oCancelBtn")});
  EXPECT_FALSE(open(menu));
  EXPECT_TRUE(shortcuts.empty());

  // Tab moves to an entry and shows the focus there: Return presses it.
  ui::FocusRing::install();
  pressed.clear();
  menu = new MenuDialog(&pressed);
  menu->showWithAnimated(true);
  settle();
  auto* second = menu->findChild<QPushButton*>(QStringLiteral("oSecondBtn"));
  // Makes sure that Tab can stop on this button, whatever focus policy it had before.
  second->setFocusPolicy(Qt::StrongFocus);
  // The order of the Tab stops isn't assumed: it goes on until the entry has the focus, and gives
  // up after eight so that a failure can't loop forever.
  for (int tab = 0; tab < 8 && QApplication::focusWidget() != second; ++tab) type(Qt::Key_Tab);
  ASSERT_EQ(QApplication::focusWidget(), second);
  EXPECT_TRUE(ui::FocusRing::keyboardFocus());
  // The same key that pressed nothing in the first menu now presses the entry, as the keyboard has
  // put the focus there.
  type(Qt::Key_Return);
  EXPECT_EQ(pressed, std::vector<QString>{QStringLiteral("oSecondBtn")});
  ui::FocusRing::hideUntilKeyboardMoves();
  EXPECT_TRUE(shortcuts.empty());
}
