// The base of the application's own dialogs: a dimming layer over the whole window and a
// rounded panel that zooms in and fades. Showing is deferred to the main queue, so a dialog
// dismissed in the same turn never appears; the panel is as high as its wrapped texts need at
// its width (even when they change while it shows), but kept at least 40 px shorter than the
// window; a tapped button reaches one click handler with its index. Dialogs are opened and
// answered asynchronously: nothing here waits for an answer. An open dialog is modal for the
// keyboard: the topmost one holds the focus and its window's shortcuts are off; Escape cancels
// and Return or Enter presses the default button. The window owns a dialog and a
// dismissed one is deleted later, so a caller that keeps one holds it through a QPointer.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAbstractButton;
class QFrame;
class QKeyEvent;
class QVBoxLayout;

class DialogBaseView : public QWidget {
  Q_OBJECT
 public:
  using ClickButtonHandler = std::function<void(DialogBaseView& dialog, int64_t index)>;

  static constexpr int kAnimationMs = 200;
  static constexpr int kPanelWidth = 270;
  static constexpr int kCornerRadius = 10;
  static constexpr int kWindowMargin = 40;
  // Room kept on each side of a panel wider than kPanelWidth.
  static constexpr int kSideMargin = 16;

  // The window dialogs join (the application window); tests and tools set their own.
  static void setHostWindow(QWidget* window);
  static QWidget* hostWindow();

  // The dialog that takes `window`'s keys: the topmost one shown (or about to show) and not
  // dismissed; none when no dialog is open there.
  static DialogBaseView* keyDialog(QWidget* window);

  // `contentsHeight` is the panel's designed height.
  explicit DialogBaseView(int contentsHeight, QWidget* window = nullptr);

  // While one lives, a dialog that is a menu of choices (menuButtons) pops up as a context menu
  // at `globalPos` (a row's menu opened by a right-click) in place of its panel: an entry presses
  // its button, a close without a choice cancels as Escape does; the dialog itself never shows
  // and goes afterwards.
  class PopupScope {
   public:
    explicit PopupScope(QPoint globalPos);
    ~PopupScope();
    PopupScope(const PopupScope&) = delete;
    PopupScope& operator=(const PopupScope&) = delete;

   private:
    std::optional<QPoint> previous_;
  };

  void showWithAnimated(bool animated);
  void dismissWithAnimated(bool animated);

  virtual int64_t cancelButtonIndex() const { return 0; }
  void setClickButtonHandler(ClickButtonHandler handler) { clickButtonHandler_ = std::move(handler); }
  const ClickButtonHandler& clickButtonHandler() const { return clickButtonHandler_; }

  bool isDisimised() const { return isDisimised_; }
  // Queued for the window and not dismissed: shown as soon as the main queue runs.
  bool isInWindow() const { return inWindow_; }

  int contentsHeight() const { return contentsHeight_; }
  void setContentsHeight(int height);
  QWidget* oBackgroundView() const { return background_; }
  QFrame* oContentsView() const { return panel_; }
  // The panel's laid-out height after the clamp.
  int panelHeight() const { return panelHeight_; }
  // The panel's width: kPanelWidth, or wider for a dialog whose choices need it (widthFor).
  virtual int panelWidth() const { return kPanelWidth; }
  // The height the contents need at the panel's width with their texts as they are now,
  // never less than the designed height.
  int neededHeight() const;

 protected:
  // `needed` pixels within the window (kSideMargin on each side), never under kPanelWidth.
  int widthFor(int needed) const;
  // Calls the handler, when set, with `index`.
  void reportClick(int64_t index);
  // The buttons the keyboard presses: Escape the one that cancels, Return and Enter the
  // default one (either may be null). Without them, a panel that shows a single button
  // presses it for either key.
  void setKeyButtons(QAbstractButton* escape, QAbstractButton* enter);
  // Escape, and Return or Enter: press the key buttons (Escape without one a Cancel or Close
  // button, else the only button); a dialog that cancels otherwise (a tap beside its choices)
  // says so here.
  virtual void cancelByKey();
  virtual void acceptByKey();
  // What takes the focus when the dialog opens or comes back on top: the dialog itself, or
  // the text field of a dialog that asks for text.
  virtual void focusFirst() { setFocus(Qt::OtherFocusReason); }
  // A menu dialog's choice buttons in their order (Cancel not among them), and its title.
  virtual std::vector<QAbstractButton*> menuButtons() const { return {}; }
  virtual QString menuTitle() const { return {}; }
  void keyPressEvent(QKeyEvent* event) override;
  QVBoxLayout* contentsLayout() const { return contentsLayout_; }
  void resizeEvent(QResizeEvent* event) override;
  // Follows the window's size, so the clamp holds after the window changes.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void popUpAsMenu(QPoint globalPos);
  void layoutPanel(double scale);
  void setAlpha(double alpha);
  // Escape, Return and Enter without modifiers; true when the key was one of them.
  bool handleKey(QKeyEvent* key);
  bool isKeyDialog() const;
  void takeFocus();
  void handFocusBack();
  QAbstractButton* onlyButton() const;
  QAbstractButton* cancelButton() const;

  QPointer<QWidget> window_;
  QPointer<QWidget> focusBefore_;
  QPointer<QAbstractButton> escapeButton_, enterButton_;
  QWidget* background_;
  QFrame* panel_;
  QVBoxLayout* contentsLayout_;
  ClickButtonHandler clickButtonHandler_;
  int contentsHeight_;
  int panelHeight_ = 0;
  double scale_ = 1.0;
  bool isDisimised_ = false;
  bool inWindow_ = false;
};
