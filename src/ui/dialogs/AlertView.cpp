#include "ui/dialogs/AlertView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "ui/controls/RowTextButton.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/dialogs/DialogBaseView.h"

namespace {

// The alert's panel: title, message and one button per title, side by side when two. A column
// of choices widens, within its window, to show every title whole.
class AlertPanel final : public DialogBaseView {
 public:
  // `firstCancels`: the first button is the cancel button.
  AlertPanel(QWidget* window, const QString& title, const QString& message,
             const QStringList& buttons, bool firstCancels)
      : DialogBaseView(0, window) {
    setObjectName(QStringLiteral("AlertView"));
    auto* layout = contentsLayout();
    QLabel* titleLabel = new WrappingLabel(title, oContentsView());
    titleLabel->setObjectName(QStringLiteral("oTitleLbl"));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setWordWrap(true);
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setVisible(!title.isEmpty());
    QLabel* messageLabel = new WrappingLabel(message, oContentsView());
    messageLabel->setObjectName(QStringLiteral("oMessageLbl"));
    messageLabel->setAlignment(Qt::AlignCenter);
    messageLabel->setWordWrap(true);
    messageLabel->setTextFormat(Qt::PlainText);
    // What an alert says can be copied (an address to open by hand, a file's name).
    messageLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    titleLabel->setTextFormat(Qt::PlainText);
    messageLabel->setVisible(!message.isEmpty());
    layout->addWidget(titleLabel);
    layout->addWidget(messageLabel);
    QBoxLayout* row = buttons.size() == 2 ? static_cast<QBoxLayout*>(new QHBoxLayout)
                                          : static_cast<QBoxLayout*>(new QVBoxLayout);
    std::vector<QPushButton*> made;
    for (int i = 0; i < buttons.size(); ++i) {
      // Each title stands whole or scrolls under the pointer, as a list's row does.
      auto* button = new ui::RowTextButton(buttons[i], oContentsView());
      button->setObjectName(QStringLiteral("oAlertBtn%1").arg(i));
      connect(button, &QPushButton::clicked, this, [this, i] { reportClick(i); });
      row->addWidget(button);
      made.push_back(button);
    }
    // Return takes the one button that is not the cancel button; with several, none.
    const size_t firstOther = firstCancels ? 1 : 0;
    setKeyButtons(firstCancels && !made.empty() ? made[0] : nullptr,
                  made.size() == firstOther + 1 ? made[firstOther] : nullptr);
    layout->addLayout(row);
    firstCancels_ = firstCancels;
    if (buttons.size() != 2) column_ = made;
    // Wrapped texts need the panel's width to know their height.
    setContentsHeight(std::max(120, layout->totalHeightForWidth(panelWidth())));
  }

  int panelWidth() const override {
    int needed = kPanelWidth;
    const QMargins margins = contentsLayout()->contentsMargins();
    for (QPushButton* button : column_)
      needed = std::max(needed, button->sizeHint().width() + margins.left() + margins.right());
    return widthFor(needed);
  }

 protected:
  // A chooser without a cancel button closes on Escape without a choice, as a desktop's menu
  // of choices does (its callers are told -1, no choice).
  void cancelByKey() override {
    if (firstCancels_ || column_.size() < 2) {
      DialogBaseView::cancelByKey();
      return;
    }
    reportClick(-1);
  }

 private:
  bool firstCancels_ = false;
  std::vector<QPushButton*> column_;
};

}  // namespace

AlertView::AlertView(const QString& title, const QString& message, AlertViewDelegate* delegate,
                     const QString& cancelButtonTitle, const QStringList& otherButtonTitles)
    : title_(title),
      message_(message),
      cancelTitle_(cancelButtonTitle),
      otherTitles_(otherButtonTitles),
      delegate_(delegate) {}

AlertView::~AlertView() {
  if (!panel_) return;
  panel_->setClickButtonHandler({});
  panel_->dismissWithAnimated(false);
}

bool AlertView::isShown() const { return panel_ != nullptr; }

DialogBaseView* AlertView::panel() const { return panel_; }

QStringList AlertView::buttonTitles() const {
  QStringList titles;
  if (!cancelTitle_.isEmpty()) titles << cancelTitle_;
  titles << otherTitles_;
  return titles;
}

void AlertView::showInViewController(QWidget* viewController) {
  if (panel_) return;
  QWidget* window = viewController ? viewController->window() : DialogBaseView::hostWindow();
  auto* panel = new AlertPanel(window, title_, message_, buttonTitles(), cancelButtonIndex() == 0);
  panel_ = panel;
  std::weak_ptr<AlertView> weak = weak_from_this();
  // The destructor takes this handler away, so the raw pointer never outlives the alert.
  panel->setClickButtonHandler([this](DialogBaseView&, int64_t index) { clickedButtonAtIndex(index); });
  // A window that goes takes the panel with it: the alert no longer holds itself then.
  QObject::connect(panel, &QObject::destroyed, [weak] {
    if (auto alert = weak.lock()) {
      alert->panel_ = nullptr;  // half destroyed already: never touch it again
      alert->self_.reset();
    }
  });
  // Held until a button closes it (only when the caller shares it; a plain object is the
  // caller's to keep).
  if (!weak.expired()) self_ = shared_from_this();
  panel->showWithAnimated(true);
}

void AlertView::clickedButtonAtIndex(int64_t buttonIndex) {
  auto keep = self_;
  if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, buttonIndex);
  close(true);
}

void AlertView::dismissWithClickedButtonIndex(int64_t buttonIndex, bool animated) {
  auto keep = self_;
  if (delegate_) delegate_->alertViewClickedButtonAtIndex(*this, buttonIndex);
  close(animated);
}

void AlertView::close(bool animated) {
  if (panel_) {
    panel_->setClickButtonHandler({});
    panel_->dismissWithAnimated(animated);
  }
  panel_ = nullptr;
  self_.reset();
}

BlocksAlertView::BlocksAlertView(const QString& title, const QString& message, Callback callback,
                                 const QString& cancelButtonTitle,
                                 const QStringList& otherButtonTitles)
    : AlertView(title, message, nullptr, cancelButtonTitle, otherButtonTitles),
      callback_(std::move(callback)) {
  setDelegate(this);
}

void BlocksAlertView::alertViewClickedButtonAtIndex(AlertView& alertView, int64_t buttonIndex) {
  if (callback_) callback_(alertView, buttonIndex);
}
