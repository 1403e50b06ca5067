/*
 * Offers up to five rows as buttons that are all created in the constructor; setItemTitles() then
 * shows as many as there are titles. titles_ keeps the full texts, while the buttons carry
 * versions cut to the panel, so widths are always worked out from titles_. Row clicks, the dimmed
 * background and Escape all meet in buttonDidTap(), which reports an index but does not dismiss.
 */
#include "ui/dialogs/SingleSelectDialogView.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/dialogs/DialogParts.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/Strings.h"

SingleSelectDialogView::SingleSelectDialogView(QWidget* window) : DialogBaseView(0, window) {
  setObjectName(QStringLiteral("SingleSelectDialogView"));
  titleLbl_ = dialogparts::titleLabel(oContentsView());
  contentsLayout()->addWidget(titleLbl_);
  for (int i = 0; i < kItemCount; ++i) {
    // Names count from 1 and reported indexes from 0: a tap on "oItem1Btn" reports 0.
    const QByteArray name = "oItem" + QByteArray::number(i + 1) + "Btn";
    QPushButton* button = dialogparts::button(oContentsView(), name.constData());
    button->setFixedHeight(kItemHeight);
    contentsLayout()->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, button] { buttonDidTap(button); });
    items_[i] = Item{button, kItemHeight};
  }
  // A press on the dimmed background is a tap that chose nothing.
  oBackgroundView()->installEventFilter(this);
}

bool SingleSelectDialogView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == oBackgroundView() && event->type() == QEvent::MouseButtonRelease) {
    // The background matches no row's button, so buttonDidTap() falls through to the cancel index.
    buttonDidTap(watched);
    return true;
  }
  return DialogBaseView::eventFilter(watched, event);
}

SingleSelectDialogView* SingleSelectDialogView::showWithTitle(const QString& title,
                                                              const QStringList& itemTitles,
                                                              ClickButtonHandler handler,
                                                              std::vector<int> destructiveItems) {
  auto* dialog = new SingleSelectDialogView;
  dialog->setClickButtonHandler(std::move(handler));
  dialog->titleLbl_->setText(title);
  dialog->setItemTitles(itemTitles);
  dialog->setDestructiveItems(destructiveItems);
  dialog->showWithAnimated(true);
  return dialog;
}

std::vector<QAbstractButton*> SingleSelectDialogView::menuButtons() const {
  std::vector<QAbstractButton*> buttons;
  // Rows collapse only from the end, so a button's place in this list is also the index it
  // reports.
  for (const Item& item : items_)
    if (item.height > 0) buttons.push_back(item.button);
  return buttons;
}

QString SingleSelectDialogView::menuTitle() const { return titleLbl_->text(); }

void SingleSelectDialogView::setDestructiveItems(const std::vector<int>& items) {
  // Goes through all the rows, so one that is no longer listed returns to the plain look. An index
  // outside 0 to 4 matches no row and has no effect.
  for (int i = 0; i < kItemCount; ++i) {
    const bool destructive = std::find(items.begin(), items.end(), i) != items.end();
    ui::Appearance::setButtonVariant(items_[i].button, destructive ? QStringLiteral("destructive") : QString());
  }
}

namespace {
// Beside a row's title: the panel's margins and the button's own padding and border.
constexpr int kTitleMargins = 32 + 24 + 2;
}  // namespace

// Starts from kPanelWidth and grows to the widest title, measured in its button's font. A title
// 300.2 wide counts as 301, plus 1, plus the 58 of kTitleMargins: 360. widthFor() has the last
// word on the result.
int SingleSelectDialogView::panelWidth() const {
  int needed = kPanelWidth;
  for (int i = 0; i < kItemCount && i < titles_.size(); ++i)
    // Whole pixels up: a title measured to its rounded width was still cut by a fraction.
    needed = std::max(needed, int(std::ceil(QFontMetricsF(items_[i].button->font()).horizontalAdvance(titles_[i]))) + 1 +
                                  kTitleMargins);
  return widthFor(needed);
}

void SingleSelectDialogView::fitTitles() {
  // The reverse of the sum in panelWidth(): a panel of 360 leaves 302, enough for the title of 301
  // that asked for it. If the panel got less than it needed, the title is elided.
  const int room = panelWidth() - kTitleMargins;
  for (int i = 0; i < kItemCount && i < titles_.size(); ++i) {
    // A button does not elide: a title longer than the widest panel is cut at its end.
    QPushButton* button = items_[i].button;
    const QString shown = ui::Strings::literal(button->fontMetrics().elidedText(titles_[i], Qt::ElideRight, room));
    if (button->text() != shown) button->setText(shown);
  }
}

void SingleSelectDialogView::resizeEvent(QResizeEvent* event) {
  // The room may have changed with the size, so the titles are cut again from their full texts.
  fitTitles();
  DialogBaseView::resizeEvent(event);
}

void SingleSelectDialogView::setItemTitles(const QStringList& titles) {
  // Stored first, because fitTitles() and panelWidth() both read titles_ and not the argument.
  titles_ = titles;
  fitTitles();
  for (int i = 0; i < kItemCount; ++i) {
    Item& item = items_[i];
    // With three titles, rows 0 to 2 show at height 44, and rows 3 and 4 are hidden at 0. The
    // tooltip holds the full title even where the button's text is cut.
    if (i < titles.size()) {
      item.button->setToolTip(titles[i]);
      item.height = kItemHeight;
      item.button->show();
    } else {
      item.height = 0;
      item.button->hide();
    }
  }
  // Measured last, once it is settled which rows are hidden.
  setContentsHeight(dialogparts::designedHeight(contentsLayout()));
}

void SingleSelectDialogView::cancelByKey() { buttonDidTap(oBackgroundView()); }

// Finds the row by comparing pointers. A sender that is no row's button, such as the background,
// reports cancelButtonIndex(), here -1.
void SingleSelectDialogView::buttonDidTap(QObject* sender) {
  for (int i = 0; i < kItemCount; ++i)
    if (sender == items_[i].button) {
      reportClick(i);
      return;
    }
  reportClick(cancelButtonIndex());
}
