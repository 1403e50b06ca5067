/*
 * Builds the labels and buttons that dialogs lay out in their panels, and measures the finished
 * layout once the texts are in.
 */
#include "ui/dialogs/DialogParts.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "ui/controls/WrappingLabel.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/stores/Fonts.h"
#include "ui/kit/Appearance.h"

namespace dialogparts {

QLabel* titleLabel(QWidget* parent) {
  QLabel* label = new WrappingLabel(parent);
  label->setObjectName(QStringLiteral("oTitleLbl"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Title, true));
  return label;
}

QLabel* messageLabel(QWidget* parent) {
  QLabel* label = new WrappingLabel(parent);
  label->setObjectName(QStringLiteral("oMessageLbl"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  return label;
}

QPushButton* button(QWidget* parent, const char* objectName) {
  auto* b = new QPushButton(parent);
  // DialogBaseView looks up oCancelBtn and oCloseBtn by name to find what Escape presses when no
  // escape button is set.
  b->setObjectName(QString::fromLatin1(objectName));
  b->setFont(ui::Appearance::font(ui::Appearance::TextStyle::Body));
  b->setMinimumHeight(36);
  return b;
}

// Call it after the texts are set and unused labels hidden, since lines wrap at 270 px here;
// passed to setContentsHeight, the result becomes the panel's minimum before the window clamp.
int designedHeight(QLayout* contents) {
  contents->activate();
  return contents->totalHeightForWidth(DialogBaseView::kPanelWidth);
}

}  // namespace dialogparts
