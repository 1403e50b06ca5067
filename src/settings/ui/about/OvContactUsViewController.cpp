/*
 * Builds a screen of one header and one cell, which holds an explanation, a link to the contact
 * page and two phone buttons. The string table's "IDS_LOCALIZABLE_ID" decides whether the phone
 * buttons get their texts and any room. A click hands the button's own text to showPhoneNumber,
 * which cuts the closing note off with phoneNumberFromText and puts the rest in a dialog, so the
 * label on screen is the source of the number that is copied.
 */
#include "settings/ui/about/OvContactUsViewController.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings/ui/about/MakerLinks.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/ExternalUrl.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {
namespace {

// Gives a flat, underlined button in the accent colour, so that it reads as a link. The text and
// the click handler are left to the caller.
QPushButton* linkButton(QWidget* parent, const char* name) {
  auto* button = new QPushButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  QFont font = ui::TypeScale::font(14);
  font.setUnderline(true);
  button->setFont(font);
  button->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; text-align: left; padding: 4px 0; }")
                            .arg(ui::Appearance::accent().name()));
  return button;
}

// The left inset of 15 matches the cell's layout margin, so header and contents line up. The text
// sits 4 above the bottom of the 30 high band.
QLabel* headerLabel(QWidget* parent, const char* key) {
  auto* label = new QLabel(ui::Strings::ids(key), parent);
  label->setTextFormat(Qt::PlainText);
  label->setFont(ui::TypeScale::font(12));
  label->setFixedHeight(30);
  label->setContentsMargins(15, 0, 15, 4);
  label->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  label->setStyleSheet(QStringLiteral("color: %1; background: %2;")
                           .arg(ui::Appearance::sectionText().name(), ui::Appearance::sectionBand().name()));
  return label;
}

}  // namespace

// Works by count alone, so the text has to end in a note of exactly four characters. "12-34 (代表)"
// has 10 characters: the first 6 are kept as "12-34 " and trimmed to "12-34".
std::optional<QString> phoneNumberFromText(const QString& text) {
  // Counted in code points, not UTF-16 units, so a character that takes a surrogate pair counts
  // once and is not cut in half.
  const qsizetype characters = text.toUcs4().size();
  if (characters <= 4) return std::nullopt;
  const QList<uint> kept = text.toUcs4().mid(0, characters - 4);
  // The length is passed along because the kept list has no terminating zero.
  QString number = QString::fromUcs4(reinterpret_cast<const char32_t*>(kept.constData()), kept.size()).trimmed();
  if (number.isEmpty()) return std::nullopt;
  return number;
}

ContactUsCell::ContactUsCell(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("ContactUsCell"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::white);
  setPalette(palette);

  explainLbl_ = new WrappingLabel(this);
  explainLbl_->setObjectName(QStringLiteral("oExplainLbl"));
  explainLbl_->setTextFormat(Qt::PlainText);
  explainLbl_->setWordWrap(true);
  explainLbl_->setFont(ui::TypeScale::font(13));
  explainLbl_->setText(ui::Strings::formatIds("IDS_LBL_CONTACTUS_EXPLAIN_1", {ui::Strings::ids("CFBundleDisplayName")}));
  formBtn_ = linkButton(this, "oFormBtn");
  // The link reads as the address it opens.
  formBtn_->setText(makerContactUrl());
  // The address is read again at the click, not kept from construction.
  connect(formBtn_, &QPushButton::clicked, this, [] { ui::openLink(makerContactUrl()); });
  // Without the contact page set, no link that would open nothing.
  formBtn_->setVisible(!makerContactUrl().isEmpty());

  // Both phone buttons sit in a widget of their own, so one hide and one height limit remove them
  // together.
  phoneArea_ = new QWidget(this);
  phoneArea_->setObjectName(QStringLiteral("oPhoneArea"));
  generalPhoneBtn_ = linkButton(phoneArea_, "oGeneralPhoneBtn");
  mobilePhoneBtn_ = linkButton(phoneArea_, "oMobilePhoneBtn");
  auto* phones = new QVBoxLayout(phoneArea_);
  phones->setContentsMargins(0, 0, 0, 0);
  phones->setSpacing(2);
  phones->addWidget(generalPhoneBtn_);
  phones->addWidget(mobilePhoneBtn_);
  // The text is read at the click, so a button gives whatever applyLocalize last set on it.
  for (QPushButton* button : {generalPhoneBtn_, mobilePhoneBtn_})
    connect(button, &QPushButton::clicked, this, [button] { OvContactUsViewController::showPhoneNumber(button->text()); });

  auto* layout = new QVBoxLayout(this);
  // The contents start 15 points from the left.
  layout->setContentsMargins(15, 12, 15, 12);
  layout->setSpacing(8);
  layout->addWidget(explainLbl_);
  layout->addWidget(formBtn_);
  layout->addWidget(phoneArea_);
  // Comes last because it uses the buttons and the area made above. A table value that is not a
  // number converts to 0, which hides the phones.
  applyLocalize(ui::Strings::ids("IDS_LOCALIZABLE_ID").toInt());
}

// Can be called again with another locale, as each branch undoes the other. An id outside 0 to 3
// changes nothing.
void ContactUsCell::applyLocalize(int localizeID) {
  if (localizeID == 1) {
    generalPhoneBtn_->setText(ui::Strings::ids("IDS_LBL_CONTACTUS_GENERALPHONE_TEL"));
    mobilePhoneBtn_->setText(ui::Strings::ids("IDS_LBL_CONTACTUS_MOBILEPHONE_TEL"));
    // Lifts the limit of 0 that the hiding branch sets; without this the area would stay flat
    // after being shown again.
    phoneArea_->setMaximumHeight(QWIDGETSIZE_MAX);
    phoneArea_->show();
  } else if (localizeID == 0 || localizeID == 2 || localizeID == 3) {
    // No numbers for these locales: the area takes no room.
    phoneArea_->hide();
    phoneArea_->setMaximumHeight(0);
  }
}

OvContactUsViewController::OvContactUsViewController(QWidget* parent) : shell::ContentScreen(parent) {
  setObjectName(QStringLiteral("OvContactUsViewController"));
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, ui::Appearance::sectionBand());
  setPalette(palette);
  contactUsCell_ = new ContactUsCell(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(headerLabel(this, "IDS_LBL_CONTACTUS_HEADER_1"));
  layout->addWidget(contactUsCell_);
  // The stretch takes the spare height, which keeps the header and the cell at the top.
  layout->addStretch(1);
}

// Returns null and opens no dialog when the text leaves no number. The callback holds its own
// copy, since the local number is gone once this method returns.
OKCancelDialogView* OvContactUsViewController::showPhoneNumber(const QString& phoneText) {
  const std::optional<QString> number = phoneNumberFromText(phoneText);
  if (!number) return nullptr;
  return OKCancelDialogView::showWithTitle(*number, QString(), ui::Strings::ids("IDS_BTN_COPY"),
                                           ui::Strings::ids("IDS_BTN_CANCEL"),
                                           [copied = *number](DialogBaseView& dialog, int64_t index) {
                                             if (index == dialog.cancelButtonIndex()) return;
                                             QGuiApplication::clipboard()->setText(copied);
                                           });
}

}  // namespace settingsui
