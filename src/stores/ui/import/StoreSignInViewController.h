// The sign-in forms of the stores, presented over the window when a store has no session: mail
// address and password (the password echo hidden) for mora and OTOTOY, the device key with a
// link to the page that issues it for e-orvalo. One request at a time (the button stays
// disabled until the client answers), one error dialog at a time; success closes the form and
// posts the store's sign-in-closed notification.
#pragma once

#include <QPointer>
#include <optional>
#include <string>

#include "shell/list/OvTableViewController.h"
#include "stores/eorvalo/EOrvaloManagerDelegate.h"
#include "stores/mora/MoraManagerDelegate.h"
#include "stores/ototoy/OtotoyManagerDelegate.h"
#include "stores/ui/import/StoreScreenEnvironment.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;

namespace storesui {

class StoreSignInViewController : public shell::OvTableViewController {
  Q_OBJECT
 public:
  explicit StoreSignInViewController(QWidget* parent = nullptr);

  QLineEdit* mailAddressTF() const { return mailAddressTF_; }
  QLineEdit* passwordTF() const { return passwordTF_; }
  QLineEdit* deviceKey() const { return deviceKey_; }
  QPushButton* signInBtn() const { return signInBtn_; }
  QScrollArea* signinScrollView() const { return signinScrollView_; }
  QLabel* guideTextView() const { return guideTextView_; }
  QLabel* remarks() const { return remarks_; }
  bool isShowMessage() const { return isShowMessage_; }

  // The sign-in button.
  void signinAction();
  void signinBtnEnable();

  int numberOfRows(int) const override { return 0; }
  QVariant cellData(ui::IndexPath) const override { return {}; }

 protected:
  std::unique_ptr<BaseMediaQuery> createMediaQuery() override;  // none: the rows are the screen's own
  bool isEmptyDataSource() const override { return false; }
  bool isNeedUpdateDataSourceWhenDisplay() const override { return false; }
  void viewDidLoad() override;
  void willAppear(bool animated) override;
  void didAppear(bool animated) override;

  // What the stores do differently.
  virtual bool usesDeviceKey() const { return false; }
  virtual void becomeDelegate() = 0;
  virtual void startSignin() = 0;
  virtual const char* successResult() const = 0;
  virtual const char* closeNotification() const = 0;
  virtual void fillGuide() {}
  // The address the form offers again (the last one that signed in).
  virtual std::optional<std::string> storedMailAddress() const { return std::nullopt; }
  void resizeEvent(QResizeEvent* event) override;

  // The client's answers (on the main thread).
  void didSignin(const std::optional<std::string>& result);
  void resultError(const std::string& message);
  // Dismisses the presented form, then posts the notification (inside a split view: only posts).
  void closeSigninView();

  QLineEdit* mailAddressTF_ = nullptr;
  QLineEdit* passwordTF_ = nullptr;
  QLineEdit* deviceKey_ = nullptr;
  QPushButton* signInBtn_ = nullptr;
  QScrollArea* signinScrollView_ = nullptr;
  QLabel* guideTextView_ = nullptr;
  QLabel* remarks_ = nullptr;
  bool isShowMessage_ = false;
};

class MoraSignInViewController final : public StoreSignInViewController, public MoraManagerDelegate {
  Q_OBJECT
 public:
  static constexpr const char* kSuccess = "SM0301000";
  explicit MoraSignInViewController(QWidget* parent = nullptr);
  ~MoraSignInViewController() override;
  void moraDidSignin(const std::optional<std::string>& code) override { didSignin(code); }
  void moraResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("MoraSignInViewController"); }
  void becomeDelegate() override;
  void startSignin() override;
  const char* successResult() const override { return kSuccess; }
  const char* closeNotification() const override;
  std::optional<std::string> storedMailAddress() const override;
};

class EOrvaloSignInViewController final : public StoreSignInViewController, public EOrvaloManagerDelegate {
  Q_OBJECT
 public:
  static constexpr const char* kDeviceKeyPagePath = "/sp/mypage/device.aspx";
  explicit EOrvaloSignInViewController(QWidget* parent = nullptr);
  ~EOrvaloSignInViewController() override;
  void eOrvaloDidSignin(const std::optional<std::string>& code) override { didSignin(code); }
  void eOrvaloResultError(const std::string& message) override { resultError(message); }
  void eOrvaloSigninBtnEnable() { signinBtnEnable(); }
  // The site name in the guide text was clicked.
  void openDeviceKeyPage();

 protected:
  QString loadNibName() const override { return QStringLiteral("EOrvaloSignInViewController"); }
  bool usesDeviceKey() const override { return true; }
  void becomeDelegate() override;
  void startSignin() override;
  const char* successResult() const override { return "OK"; }
  const char* closeNotification() const override;
  void fillGuide() override;
};

class OtotoySignInViewController final : public StoreSignInViewController, public OtotoyManagerDelegate {
  Q_OBJECT
 public:
  explicit OtotoySignInViewController(QWidget* parent = nullptr);
  ~OtotoySignInViewController() override;
  void ototoyDidSignin(const std::optional<std::string>& result) override { didSignin(result); }
  void ototoyResultError(const std::string& message) override { resultError(message); }

 protected:
  QString loadNibName() const override { return QStringLiteral("OtotoySignInViewController"); }
  void becomeDelegate() override;
  void startSignin() override;
  const char* successResult() const override { return "OK"; }
  const char* closeNotification() const override;
  void fillGuide() override;
  std::optional<std::string> storedMailAddress() const override;
};

}  // namespace storesui
