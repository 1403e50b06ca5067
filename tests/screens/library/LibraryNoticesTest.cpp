// A library database held by another program is told to the user in an alert, in the user's
// language.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "library/db/DatabaseManager.h"
#include "platform/LocalizedString.h"
#include "platform/NotificationCenter.h"
#include "screens/library/LibraryNotices.h"
#include "shell/ShellServices.h"
#include "ui/stores/Strings.h"

namespace {

struct LockedNoticeRecorder : shell::ApplicationHooks {
  std::vector<std::string> alerts;
  void showAlert(const std::string& message) override { alerts.push_back(message); }
};

TEST(LibraryNotices, AHeldDatabaseIsToldInAnAlertInBothLanguages) {
  LockedNoticeRecorder recorder;
  shell::ApplicationHooks::install(&recorder);
  const std::string was = platform::preferredLanguage();
  screens::observeLibraryNotices();
  screens::observeLibraryNotices();  // once is enough: a second call adds no second alert
  std::vector<std::string> messages;
  for (const char* language : {"en", "ja"}) {
    SCOPED_TRACE(language);
    platform::setPreferredLanguage(language);
    recorder.alerts.clear();
    platform::NotificationCenter::defaultCenter().post(DatabaseManagerDatabaseLockedNotification);
    ASSERT_EQ(recorder.alerts.size(), 1u);
    EXPECT_EQ(recorder.alerts[0], ui::Strings::ids(screens::kLibraryLockedMessageKey).toStdString());
    EXPECT_NE(recorder.alerts[0], screens::kLibraryLockedMessageKey) << "the string table has the message";
    messages.push_back(recorder.alerts[0]);
  }
  EXPECT_NE(messages[0], messages[1]);
  platform::setPreferredLanguage(was);
  shell::ApplicationHooks::install(nullptr);
}

}  // namespace
