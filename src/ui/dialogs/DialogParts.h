// The pieces the dialogs are laid out from: a bold centred title, a wrapping message and
// buttons, all showing their texts as plain text (a title or name from outside is never read
// as markup), and the panel height their layout needs at the panel's width.
#pragma once

class QLabel;
class QLayout;
class QPushButton;
class QWidget;

namespace dialogparts {

QLabel* titleLabel(QWidget* parent);
QLabel* messageLabel(QWidget* parent);
QPushButton* button(QWidget* parent, const char* objectName);
int designedHeight(QLayout* contents);

}  // namespace dialogparts
