#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "platform/RunLoop.h"
#include "ui/kit/Anim.h"

namespace uitest {
namespace {

class QtEnvironment final : public ::testing::Environment {
 public:
  void SetUp() override {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "orvalo_ui_tests";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QApplication>(argc, argv);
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
  // Tasks and events can post each other: stop after two quiet rounds in a row.
  int quiet = 0;
  for (int round = 0; round < 1000 && quiet < 2; ++round) {
    const size_t ran = platform::RunLoop::main().performDueTasks();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    quiet = ran == 0 ? quiet + 1 : 0;
  }
}

QWidget* makeWindow(int width, int height) {
  auto* window = new QWidget;
  window->resize(width, height);
  window->show();
  return window;
}

}  // namespace uitest
