#include "ui/dialogs/DialogParts.h"

#include <QLabel>
#include <QLayout>
#include <QPushButton>

#include "ui/dialogs/DialogBaseView.h"
#include "ui/stores/Fonts.h"

namespace dialogparts {

QLabel* titleLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("oTitleLbl"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(ui::Fonts::bold(17));
  return label;
}

QLabel* messageLabel(QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(QStringLiteral("oMessageLbl"));
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  label->setAlignment(Qt::AlignCenter);
  label->setFont(ui::Fonts::system(14));
  return label;
}

QPushButton* button(QWidget* parent, const char* objectName) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(objectName));
  b->setFont(ui::Fonts::system(16));
  b->setMinimumHeight(36);
  return b;
}

int designedHeight(QLayout* contents) {
  contents->activate();
  return contents->totalHeightForWidth(DialogBaseView::kPanelWidth);
}

}  // namespace dialogparts
