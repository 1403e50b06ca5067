/*
 * Builds the confirmation panel in two stages: build() creates the widgets, then fill() sets their
 * texts, decides which buttons are seen and measures the height. The order matters, because the
 * widget pointers are null until build() has run, and fill(), setMessage() and the alignment
 * setter use them unchecked. Both button layouts lead to the same two actions, deleteAction() and
 * cancel(), which report an index and then dismiss. The message sits in a scrolling area of its
 * own, so a long text gives way before the title and the buttons do.
 */
#include "ui/dialogs/OKCancelDialogView.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/dialogs/DialogParts.h"

namespace {

// The message's room: as high as its text at the panel's width, and scrolling where the window
// is too short for the panel to hold it (a long list of files, wrapped in Japanese); the panel
// squeezed it, and its last lines were cut off with nothing to reach them by.
class MessageScroll final : public QScrollArea {
 public:
  explicit MessageScroll(QWidget* parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("oMessageScroll"));
    setFrameShape(QFrame::NoFrame);
    // The label follows the viewport's width, so its text wraps anew when the panel widens or
    // narrows; otherwise it would keep a size of its own.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // On the panel's own ground.
    viewport()->setAutoFillBackground(false);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A text set while shown asks its parent, the viewport, for a new layout: the panel's
    // height follows it through this room's.
    viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Tells the panel's layout that this area's size hints are stale. The event is only observed
    // here and still goes on to the base class.
    if (watched == viewport() && event->type() == QEvent::LayoutRequest) updateGeometry();
    return QScrollArea::eventFilter(watched, event);
  }
  bool hasHeightForWidth() const override { return widget() != nullptr; }
  // Measured at the full width with nothing taken off for a scroll bar, since at this height the
  // text fits without one.
  int heightForWidth(int width) const override {
    QWidget* text = widget();
    return text ? text->heightForWidth(width) : 0;
  }
  QSize sizeHint() const override {
    QWidget* text = widget();
    return text ? text->sizeHint() : QSize();
  }
  QSize minimumSizeHint() const override {
    // A few lines at least; the rest scrolls.
    QWidget* text = widget();
    const int lines = fontMetrics().height() * 3;
    // The smaller of three text lines and the label's own minimum: with a 16-pixel line, a label
    // that needs 200 gets 48, and one that needs 16 gets 16. The width of 0 keeps the message from
    // forcing the panel wider.
    return {0, text ? std::min(lines, text->minimumSizeHint().height()) : 0};
  }
};

}  // namespace

OKCancelDialogView::OKCancelDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("OKCancelDialogView"));
}

// Runs after construction, not from the constructor: buttonsSideBySide() is virtual, and a call
// from the base constructor would get this class's answer even for a SettingsDialogView.
void OKCancelDialogView::build() {
  QWidget* panel = oContentsView();
  titleLbl_ = dialogparts::titleLabel(panel);
  auto* scroll = new MessageScroll(panel);
  messageArea_ = scroll;
  messageLbl_ = dialogparts::messageLabel(scroll);
  // The scroll area takes ownership of the label and moves it into its viewport.
  scroll->setWidget(messageLbl_);

  okCancelArea_ = new QWidget(panel);
  okCancelArea_->setObjectName(QStringLiteral("oOKCancelArea"));
  // The casts give both branches one type; the two layout classes are unrelated to each other
  // except through QBoxLayout.
  QBoxLayout* row = buttonsSideBySide() ? static_cast<QBoxLayout*>(new QHBoxLayout(okCancelArea_))
                                        : static_cast<QBoxLayout*>(new QVBoxLayout(okCancelArea_));
  row->setContentsMargins(0, 0, 0, 0);
  cancelBtn_ = dialogparts::button(okCancelArea_, "oCancelBtn");
  deleteBtn_ = dialogparts::button(okCancelArea_, "oDeleteBtn");
  // Cancel goes in first, so it stands above OK when the buttons are stacked.
  row->addWidget(cancelBtn_);
  row->addWidget(deleteBtn_);
  // A child of the panel and not of okCancelArea_, so it can show while the pair is hidden.
  onlyBtn_ = dialogparts::button(panel, "oOnlyBtn");

  contentsLayout()->addWidget(titleLbl_);
  contentsLayout()->addWidget(messageArea_);
  contentsLayout()->addWidget(okCancelArea_);
  contentsLayout()->addWidget(onlyBtn_);

  connect(deleteBtn_, &QPushButton::clicked, this, &OKCancelDialogView::deleteAction);
  connect(cancelBtn_, &QPushButton::clicked, this, &OKCancelDialogView::cancel);
  // The single button acts as the button whose title it shows.
  connect(onlyBtn_, &QPushButton::clicked, this, [this] { onlyIsOK_ ? deleteAction() : cancel(); });
}

OKCancelDialogView* OKCancelDialogView::showWithTitle(const QString& title, const QString& message,
                                                      const QString& okButtonTitle,
                                                      const QString& cancelButtonTitle,
                                                      ClickButtonHandler handler) {
  auto* dialog = new OKCancelDialogView;
  dialog->build();
  dialog->fill(title, message, okButtonTitle, cancelButtonTitle, std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}

void OKCancelDialogView::fill(const QString& title, const QString& message,
                              const QString& okButtonTitle, const QString& cancelButtonTitle,
                              ClickButtonHandler handler) {
  setClickButtonHandler(std::move(handler));
  titleLbl_->setText(title);
  messageLbl_->setText(message);
  // Both are hidden first, so a case below only has to show its own, whatever an earlier fill left
  // visible. With no title given, both stay hidden and the key buttons are left as they were.
  onlyBtn_->hide();
  okCancelArea_->hide();
  // Titles "Delete" and "Cancel" show the pair. "OK" with an empty cancel title shows the single
  // button with onlyIsOK_ true, so a press reports 1; an empty OK title with "Close" shows it with
  // onlyIsOK_ false, so a press goes to cancel().
  if (!okButtonTitle.isEmpty() && !cancelButtonTitle.isEmpty()) {
    cancelBtn_->setText(cancelButtonTitle);
    deleteBtn_->setText(okButtonTitle);
    okCancelArea_->show();
    setKeyButtons(cancelBtn_, deleteBtn_);
  } else if (!okButtonTitle.isEmpty() || !cancelButtonTitle.isEmpty()) {
    onlyIsOK_ = !okButtonTitle.isEmpty();
    onlyBtn_->setText(onlyIsOK_ ? okButtonTitle : cancelButtonTitle);
    onlyBtn_->show();
    // The one button fills both key roles, cancelling and accepting.
    setKeyButtons(onlyBtn_, onlyBtn_);
  }
  // Settled before the height is measured, because a layout leaves hidden widgets out.
  messageArea_->setVisible(!message.isEmpty());
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

void OKCancelDialogView::setMessageAlignment(Qt::Alignment alignment) {
  messageLbl_->setAlignment(alignment);
}

// Repeats the last two steps of fill(), so an emptied message gives up its room and a new one gets
// it back.
void OKCancelDialogView::setMessage(const QString& message) {
  messageLbl_->setText(message);
  messageArea_->setVisible(!message.isEmpty());
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

int OKCancelDialogView::messageAreaHeight() const {
  // isHidden() and not !isVisible(): a child of a dialog not yet on screen is invisible without
  // having been hidden. The result is the height asked for; the area may be given less in a short
  // window.
  return messageArea_->isHidden() ? 0 : messageArea_->sizeHint().height();
}

// Also the single button's action when onlyIsOK_ is true. The dialog dismisses itself, so the
// handler need not.
void OKCancelDialogView::deleteAction() {
  reportClick(1);
  dismissWithAnimated(true);
}

void OKCancelDialogView::cancel() {
  reportClick(cancelButtonIndex());
  dismissWithAnimated(true);
}

SettingsDialogView::SettingsDialogView(QWidget* window) : OKCancelDialogView(window) {
  // The base constructor has already set its own name; this one runs later and stays.
  setObjectName(QStringLiteral("SettingsDialogView"));
}

SettingsDialogView* SettingsDialogView::showWithTitle(const QString& title, const QString& message,
                                                      const QString& okButtonTitle,
                                                      const QString& cancelButtonTitle,
                                                      ClickButtonHandler handler) {
  // The base version would create an OKCancelDialogView, so this one repeats its steps on the
  // right type, and build() then stacks the buttons.
  auto* dialog = new SettingsDialogView;
  dialog->build();
  dialog->fill(title, message, okButtonTitle, cancelButtonTitle, std::move(handler));
  dialog->showWithAnimated(true);
  return dialog;
}
