#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>

#include "platform/LocalizedString.h"
#include "platform/RunLoop.h"
#include "ui/kit/Anim.h"

namespace shelltest {
namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvalo_shell_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
    ui::Anim::setInstant(true);
    platform::setPreferredLanguage("en");
  }
  void TearDown() override {
    drain();
    app_.reset();
  }

 private:
  std::unique_ptr<QApplication> app_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

void drain() {
  int quiet = 0;
  for (int round = 0; round < 1000 && quiet < 2; ++round) {
    const size_t ran = platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const int animating = ui::Anim::runningCount();
    ui::Anim::finishAll();
    quiet = (ran == 0 && animating == 0) ? quiet + 1 : 0;
  }
}

PostRecorder::PostRecorder(std::vector<std::string> names, std::vector<std::string> keys) {
  for (const auto& name : names) {
    tokens_.push_back(platform::NotificationCenter::defaultCenter().addObserver(
        name, nullptr, [this, keys](const platform::Notification& n) {
          int64_t value = -1;
          for (const auto& key : keys) {
            auto it = n.userInfo.find(key);
            if (it != n.userInfo.end() && it->second.isNumber()) value = it->second.toInt();
          }
          posts.push_back({n.name, n.object, value});
        }));
  }
}

std::vector<std::string> PostRecorder::names() const {
  std::vector<std::string> result;
  for (const auto& p : posts) result.push_back(p.name);
  return result;
}

}  // namespace shelltest
