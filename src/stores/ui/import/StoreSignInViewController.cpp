/*
 * Builds one sign-in form for three stores and carries a request from the button to the store's
 * client and back. The base class lays out the form in viewDidLoad, asking the store's class
 * through virtual methods which fields, stored address and guide text it has. signinAction checks
 * the connection, locks the button and calls startSignin; the answer comes back through the
 * store's relay to didSignin or resultError. Each store's class registers with its relay in its
 * constructor and resigns in its destructor, and the form registers again whenever it appears,
 * sends a request or gets a sign-in result.
 */
#include "stores/ui/import/StoreSignInViewController.h"

#include "library/model/BaseMediaQuery.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "platform/SecretStore.h"
#include "platform/NotificationCenter.h"
#include "shell/frame/SplitViewController.h"
#include "stores/account/StoreAccounts.h"
#include "stores/account/StoreSettings.h"
#include "stores/eorvalo/EOrvaloManager.h"
#include "stores/mora/MoraManager.h"
#include "stores/net/StoreNotifications.h"
#include "stores/ototoy/OtotoyManager.h"
#include "stores/ui/import/StoreRelays.h"
#include "stores/ui/import/StoreScreenEnvironment.h"
#include "ui/kit/Appearance.h"
#include "ui/kit/PresentationHost.h"
#include "ui/stores/Strings.h"
#include "ui/stores/TypeScale.h"
#include "ui/table/TableView.h"

namespace storesui {
namespace {

QLineEdit* field(QWidget* parent, const char* name, const char* placeholderKey) {
  auto* edit = new QLineEdit(parent);
  edit->setObjectName(QString::fromLatin1(name));
  edit->setPlaceholderText(ui::Strings::ids(placeholderKey));
  edit->setMinimumHeight(36);
  edit->setFont(ui::TypeScale::font(15));
  edit->setClearButtonEnabled(true);
  return edit;
}

QLabel* wrappedLabel(QWidget* parent, const char* name, const QFont& font) {
  auto* label = new QLabel(parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setWordWrap(true);
  label->setFont(font);
  return label;
}

}  // namespace

// The store's class registers with its relay itself, because becomeDelegate is still pure virtual
// while this constructor runs.
StoreSignInViewController::StoreSignInViewController(QWidget* parent) : shell::OvTableViewController(parent) {
  setHideSearchCell(true);
}

// Asks usesDeviceKey, storedMailAddress and fillGuide of the store's class, so this work cannot
// move into the constructor, where a virtual call would not reach the overrides yet.
void StoreSignInViewController::viewDidLoad() {
  OvTableViewController::viewDidLoad();
  tableView()->hide();
  signinScrollView_ = new QScrollArea(this);
  signinScrollView_->setObjectName(QStringLiteral("signinScrollView"));
  signinScrollView_->setWidgetResizable(true);
  signinScrollView_->setFrameShape(QFrame::NoFrame);
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("signinForm"));
  form->setAutoFillBackground(true);
  auto* column = new QVBoxLayout(form);
  column->setContentsMargins(24, 24, 24, 24);
  column->setSpacing(12);
  auto* fields = new QWidget(form);
  fields->setMaximumWidth(420);
  auto* fieldColumn = new QVBoxLayout(fields);
  fieldColumn->setContentsMargins(0, 0, 0, 0);
  fieldColumn->setSpacing(12);
  // Just one set of fields is created and the other pointers stay null: a device key form has no
  // mailAddressTF_ or passwordTF_, which startSignin and didAppear rely on.
  if (usesDeviceKey()) {
    deviceKey_ = field(fields, "deviceKey", "IDS_LBL_SIGNIN_DEVICE_KEY");
    fieldColumn->addWidget(deviceKey_);
    connect(deviceKey_, &QLineEdit::returnPressed, this, &StoreSignInViewController::signinAction);
  } else {
    mailAddressTF_ = field(fields, "mailAddressTF", "IDS_LBL_SIGNIN_MAIL_ADDRESS");
    mailAddressTF_->setInputMethodHints(Qt::ImhEmailCharactersOnly);
    passwordTF_ = field(fields, "passwordTF", "IDS_LBL_SIGNIN_PASSWORD");
    passwordTF_->setEchoMode(QLineEdit::Password);
    if (auto address = storedMailAddress(); address && !address->empty())
      mailAddressTF_->setText(QString::fromStdString(*address));
    fieldColumn->addWidget(mailAddressTF_);
    fieldColumn->addWidget(passwordTF_);
    connect(mailAddressTF_, &QLineEdit::returnPressed, passwordTF_, qOverload<>(&QWidget::setFocus));
    connect(passwordTF_, &QLineEdit::returnPressed, this, &StoreSignInViewController::signinAction);
  }
  signInBtn_ = new QPushButton(ui::Strings::ids("IDS_BTN_SIGNIN"), fields);
  signInBtn_->setObjectName(QStringLiteral("signInBtn"));
  signInBtn_->setMinimumHeight(40);
  signInBtn_->setDefault(true);
  signInBtn_->setCursor(Qt::PointingHandCursor);
  connect(signInBtn_, &QPushButton::clicked, this, &StoreSignInViewController::signinAction);
  fieldColumn->addWidget(signInBtn_);
  // The guide is a headline: the scale's title size, bold. The remarks under it are body text.
  const QFont body = ui::Appearance::font(ui::Appearance::TextStyle::Body);
  guideTextView_ = wrappedLabel(fields, "guideTextView", ui::Appearance::font(ui::Appearance::TextStyle::Title, true));
  guideTextView_->hide();
  fieldColumn->addWidget(guideTextView_);
  remarks_ = wrappedLabel(fields, "remarks", body);
  remarks_->setStyleSheet(QStringLiteral("color: %1").arg(ui::Appearance::secondaryText().name()));
  remarks_->hide();
  fieldColumn->addWidget(remarks_);
  // As wide as the window allows, up to a readable width, centred.
  fields->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  auto* centred = new QHBoxLayout;
  centred->addStretch(0);
  centred->addWidget(fields, 1);
  centred->addStretch(0);
  column->addLayout(centred);
  column->addStretch(1);
  signinScrollView_->setWidget(form);
  signinScrollView_->setGeometry(rect());
  signinScrollView_->raise();
  signinScrollView_->show();

  fillGuide();
  isShowMessage_ = false;
}

// Picks the first field the user still has to fill: the device key, else an empty address, else
// the password. viewDidLoad must have run, since the address field is read without a null test.
void StoreSignInViewController::didAppear(bool animated) {
  OvTableViewController::didAppear(animated);
  // A form with a text field puts the cursor in it once it is on screen.
  QLineEdit* first = deviceKey_ ? deviceKey_ : (mailAddressTF_->text().isEmpty() ? mailAddressTF_ : passwordTF_);
  if (first) first->setFocus(Qt::OtherFocusReason);
}

void StoreSignInViewController::resizeEvent(QResizeEvent* event) {
  OvTableViewController::resizeEvent(event);
  if (signinScrollView_) signinScrollView_->setGeometry(rect());
}

void StoreSignInViewController::willAppear(bool animated) {
  OvTableViewController::willAppear(animated);
  becomeDelegate();
  if (signinScrollView_) signinScrollView_->setGeometry(rect());
}

void StoreSignInViewController::signinAction() {
  // Return in a field calls this directly, and a disabled button does not stop that, so the
  // button's state is tested here to keep a second request from starting while one is pending.
  if (!signInBtn_ || !signInBtn_->isEnabled()) return;
  // Only status 0 stops the attempt; a metered connection (2) goes on. The test comes before the
  // button is disabled, so it stays usable after the notice.
  if (storeReachability() == 0) {
    showStoreNotice(ui::Strings::ids("IDS_LBL_NETWORK_ERROR_RECONFIRM"));
    return;
  }
  // Disabled before startSignin: if the client answered within that call, disabling afterwards
  // would undo didSignin's enabling and leave the form stuck.
  signInBtn_->setEnabled(false);
  for (QLineEdit* edit : {mailAddressTF_, passwordTF_, deviceKey_})
    if (edit) edit->clearFocus();
  becomeDelegate();
  startSignin();
}

void StoreSignInViewController::signinBtnEnable() {
  if (signInBtn_) signInBtn_->setEnabled(true);
}

// An empty result or a code other than successResult keeps the form open and only enables the
// button again; the text for the user arrives separately through resultError.
void StoreSignInViewController::didSignin(const std::optional<std::string>& result) {
  becomeDelegate();
  if (result && *result == successResult()) {
    bool inSplit = false;
    // A split view among the ancestors, at whatever depth, means the form is shown in a pane: then
    // nothing is dismissed and the notification is posted at once.
    for (const QWidget* w = parentWidget(); w && !inSplit; w = w->parentWidget())
      inSplit = qobject_cast<const shell::SplitViewController*>(w) != nullptr;
    if (inSplit)
      platform::NotificationCenter::defaultCenter().post(closeNotification(), nullptr);
    else
      closeSigninView();
  }
  signinBtnEnable();
}

void StoreSignInViewController::resultError(const std::string& message) {
  // A message that arrives while a notice is open is dropped, not queued. The button is left as it
  // is, since didSignin enables it.
  if (isShowMessage_ || message.empty()) return;
  isShowMessage_ = true;
  // The notice can outlive the form, so its callback holds a guarded pointer, which turns null
  // when the form is destroyed.
  QPointer<StoreSignInViewController> self(this);
  showStoreNotice(QString::fromStdString(message), [self] {
    if (self) self->isShowMessage_ = false;
  });
}

void StoreSignInViewController::closeSigninView() {
  // The name is copied and the lambda captures only that copy, not the form, because dismiss may
  // run it when the form is already gone.
  const std::string name = closeNotification();
  auto post = [name] { platform::NotificationCenter::defaultCenter().post(name, nullptr); };
  ui::PresentationHost* host = nullptr;
  for (QObject* p = parent(); p && !host; p = p->parent()) host = qobject_cast<ui::PresentationHost*>(p);
  if (host && !host->presented().empty()) {
    host->dismiss(true, post);
    return;
  }
  post();
}

// ---- mora ---------------------------------------------------------------------------------------

MoraSignInViewController::MoraSignInViewController(QWidget* parent) : StoreSignInViewController(parent) {
  becomeDelegate();
}

// Resigning here keeps the relay from holding a pointer to a destroyed form.
MoraSignInViewController::~MoraSignInViewController() { MoraRelay::of(moraClient()).resign(this); }

void MoraSignInViewController::becomeDelegate() { MoraRelay::of(moraClient()).become(this, this); }

void MoraSignInViewController::startSignin() {
  // usesDeviceKey is false for this store, so both fields exist once the view has loaded. The text
  // goes as typed, without trimming, in UTF-8.
  moraClient().moraSignin(mailAddressTF_->text().toStdString(), passwordTF_->text().toStdString());
}

const char* MoraSignInViewController::closeNotification() const { return MoraSigninDidCloseNotification; }

std::optional<std::string> MoraSignInViewController::storedMailAddress() const {
  return StoreAccounts::mailAddress(StoreAccounts::kMora);
}

// ---- e-orvalo -----------------------------------------------------------------------------------

EOrvaloSignInViewController::EOrvaloSignInViewController(QWidget* parent) : StoreSignInViewController(parent) {
  becomeDelegate();
}

EOrvaloSignInViewController::~EOrvaloSignInViewController() { EOrvaloRelay::of(eOrvaloClient()).resign(this); }

void EOrvaloSignInViewController::becomeDelegate() { EOrvaloRelay::of(eOrvaloClient()).become(this, this); }

void EOrvaloSignInViewController::startSignin() { eOrvaloClient().eOrvaloSignin(deviceKey_->text().toStdString()); }

const char* EOrvaloSignInViewController::closeNotification() const { return EOrvaloSigninDidCloseNotification; }

// Turns the site's name within the guide sentence into a link. The label shows rich text, so
// sentence and name are both escaped before the search: a name such as "A & B" appears as "A &amp;
// B" in both and is still found. If the sentence lacks the name, it is shown without a link.
void EOrvaloSignInViewController::fillGuide() {
  const QString site = ui::Strings::ids("IDS_LBL_EORVALO_SITE");
  QString text = ui::Strings::formatIds("IDS_LBL_EORVALO_OBTAINING_KEY", {site}).toHtmlEscaped();
  const QString escapedSite = site.toHtmlEscaped();
  const int at = text.indexOf(escapedSite);
  // The site's name is a link and looks like one.
  if (at >= 0)
    text.replace(at, escapedSite.size(),
                 QStringLiteral("<a href=\"device-key\" style=\"color: %1; text-decoration: underline;\">%2</a>")
                     .arg(ui::Appearance::accent().name(), escapedSite));
  QPalette palette = guideTextView_->palette();
  palette.setColor(QPalette::Link, ui::Appearance::accent());
  guideTextView_->setPalette(palette);
  guideTextView_->setTextFormat(Qt::RichText);
  guideTextView_->setText(text);
  guideTextView_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The href is only a label, not an address: QLabel does not open links itself by default and
  // emits linkActivated instead, which leads to openDeviceKeyPage.
  connect(guideTextView_, &QLabel::linkActivated, this, [this](const QString&) { openDeviceKeyPage(); });
  guideTextView_->show();
}

void EOrvaloSignInViewController::openDeviceKeyPage() {
  // The page is on the store's own host; without one configured there is nowhere to go.
  const auto base = StoreSettings::eOrvaloBaseUrl();
  if (!base) {
    showStoreNotice(ui::Strings::ids("IDS_LBL_STORE_NOT_CONFIGURED"));
    return;
  }
  openStoreUrl(QString::fromStdString(*base) + QString::fromLatin1(kDeviceKeyPagePath));
}

// ---- OTOTOY -------------------------------------------------------------------------------------

OtotoySignInViewController::OtotoySignInViewController(QWidget* parent) : StoreSignInViewController(parent) {
  becomeDelegate();
}

OtotoySignInViewController::~OtotoySignInViewController() { OtotoyRelay::of(ototoyClient()).resign(this); }

void OtotoySignInViewController::becomeDelegate() { OtotoyRelay::of(ototoyClient()).become(this, this); }

void OtotoySignInViewController::startSignin() {
  ototoyClient().ototoySignin(mailAddressTF_->text().toStdString(), passwordTF_->text().toStdString());
}

const char* OtotoySignInViewController::closeNotification() const { return OtotoySigninDidCloseNotification; }

std::optional<std::string> OtotoySignInViewController::storedMailAddress() const {
  return StoreAccounts::mailAddress(StoreAccounts::kOtotoy);
}

void OtotoySignInViewController::fillGuide() {
  const QString store = ui::Strings::ids("IDS_LBL_OTOTOY");
  guideTextView_->setTextFormat(Qt::PlainText);
  guideTextView_->setText(ui::Strings::formatIds("IDS_LBL_OTOTOY_FORGET_PASSWORD", {store}));
  guideTextView_->show();
  remarks_->setTextFormat(Qt::PlainText);
  // Where the password goes, as it will: the desktop's secret store, or a private file where none
  // can be asked.
  const char* where = platform::SecretStore::shared().keepsInFileOnly() ? "IDS_LBL_DEMO_MESSAGE5_FILE" : "IDS_LBL_DEMO_MESSAGE5";
  // Three paragraphs separated by blank lines. The multi-argument arg() replaces all markers in
  // one pass, so a percent marker inside one of the texts is not replaced by the next.
  remarks_->setText(QStringLiteral("%1\n\n%2\n\n%3")
                        .arg(ui::Strings::ids("IDS_LBL_DEMO_MESSAGE3"), ui::Strings::ids(where),
                             ui::Strings::formatIds("IDS_LBL_STORE_IMPORT_REMARKS", {store, store})));
  remarks_->show();
}

// unique_ptr needs the complete BaseMediaQuery to destroy it, so this body stands here, where its
// header is included, and not in the class.
std::unique_ptr<BaseMediaQuery> StoreSignInViewController::createMediaQuery() { return nullptr; }

}  // namespace storesui
