// The licence and the privacy policy: each a read-only text filling the screen, read as UTF-8
// from its resource file ("All_License.txt", "PrivacyPolicy.txt") the first time the screen
// loads, unless a text was set on it before; a missing file shows an empty page.
#pragma once

#include <optional>

#include "shell/content/ContentScreen.h"

class QPlainTextEdit;

namespace settingsui {

class TextDocumentScreen : public shell::ContentScreen {
  Q_OBJECT
 public:
  QPlainTextEdit* oTextView() const { return textView_; }
  // Fills the text view (once).
  void loadViewIfNeeded();

 protected:
  TextDocumentScreen(const char* objectName, const char* resourceFile, QWidget* parent);
  void willAppear(bool animated) override { loadViewIfNeeded(); }
  std::optional<QString> text_;

 private:
  const char* resourceFile_;
  QPlainTextEdit* textView_;
  bool loaded_ = false;
};

class OvLicenseViewController final : public TextDocumentScreen {
  Q_OBJECT
 public:
  explicit OvLicenseViewController(QWidget* parent = nullptr);
  const std::optional<QString>& license() const { return text_; }
  void setLicense(const QString& license) { text_ = license; }
};

class OvPrivacyPolicyViewController final : public TextDocumentScreen {
  Q_OBJECT
 public:
  explicit OvPrivacyPolicyViewController(QWidget* parent = nullptr);
  const std::optional<QString>& privacyPolicy() const { return text_; }
  void setPrivacyPolicy(const QString& policy) { text_ = policy; }
};

}  // namespace settingsui
