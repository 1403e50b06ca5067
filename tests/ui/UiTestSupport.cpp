/*
 * Registers the Qt environment with googletest during static initialization, so it is set up
 * before the first test, and supplies the helpers that drain queues and open windows.
 */
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <memory>

#include "platform/RunLoop.h"
#include "ui/QtTestEnvironment.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Settle.h"

namespace uitest {
namespace {

const auto* const kEnvironment =
    ::testing::AddGlobalTestEnvironment(new QtTestEnvironment("orvalo_ui_tests", {}));

}  // namespace

void drain() { ui::settle({.finishAnimations = false}); }

QWidget* makeWindow(int width, int height) {
  auto* window = new QWidget;
  window->resize(width, height);
  window->show();
  // The window has no parent, so the caller owns it.
  return window;
}

}  // namespace uitest
