/*
 * Two read-only pages share one base, which builds the text view and fills it when the screen
 * first appears; the subclasses supply just an object name and a file name. A text set before that
 * moment is used instead of the file, while one set later is stored but not displayed, because the
 * view is filled once.
 */
#include "settings/ui/about/TextDocumentScreens.h"

#include <QFile>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <QScrollBar>
#include <QVBoxLayout>

#include "platform/Paths.h"
#include "ui/kit/Appearance.h"
#include "ui/stores/TypeScale.h"

namespace settingsui {

// The file name is kept as a pointer, not copied, so it must outlive the screen; the string
// literals passed below do.
TextDocumentScreen::TextDocumentScreen(const char* objectName, const char* resourceFile, QWidget* parent)
    : shell::ContentScreen(parent), resourceFile_(resourceFile) {
  setObjectName(QString::fromLatin1(objectName));
  textView_ = new QPlainTextEdit(this);
  textView_->setObjectName(QStringLiteral("oTextView"));
  textView_->setReadOnly(true);
  textView_->setFont(ui::TypeScale::font(12));
  textView_->setFrameShape(QFrame::NoFrame);
  // The list's own left inset, so the page does not start at the window's edge.
  textView_->document()->setDocumentMargin(12);
  textView_->setStyleSheet(
      QStringLiteral("QPlainTextEdit { background: white; color: %1; }").arg(ui::Appearance::text().name()));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(textView_);
}

void TextDocumentScreen::loadViewIfNeeded() {
  if (loaded_) return;
  loaded_ = true;
  if (!text_) {
    QFile file(QString::fromStdString((platform::Paths::resources() / resourceFile_).string()));
    // A file that cannot be opened gives an empty string, so text_ holds a value from here on and
    // can be dereferenced.
    text_ = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }
  textView_->setPlainText(*text_);
  textView_->verticalScrollBar()->setValue(0);
}

OvLicenseViewController::OvLicenseViewController(QWidget* parent)
    : TextDocumentScreen("OvLicenseViewController", "All_License.txt", parent) {}

OvPrivacyPolicyViewController::OvPrivacyPolicyViewController(QWidget* parent)
    : TextDocumentScreen("OvPrivacyPolicyViewController", "PrivacyPolicy.txt", parent) {}

}  // namespace settingsui
