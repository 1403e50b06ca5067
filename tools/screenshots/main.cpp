// screenshots: renders named scenarios of the screens offscreen to PNG files, one per
// scenario, with the program's own appearance (fonts, palette, styles) at a device pixel ratio
// of 1 or 2, so the look can be reviewed and compared.
//   screenshots --list
//   screenshots --out DIR [--lang en|ja] [--scale 1|2] [--part K/N] [SCENARIO...]
// All scenarios when none is named; --part K/N takes the K-th of N runs of neighbouring
// scenarios, so that several processes can share the work.
#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QStyleFactory>
#include <QWidget>
#include <cstdio>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Scenarios.h"
#include "platform/LocalizedString.h"
#include "platform/OvCurl.h"
#include "platform/RunLoop.h"
#include "shell/FormFactor.h"
#include "ui/dialogs/DialogBaseView.h"
#include "ui/kit/Anim.h"
#include "ui/kit/Settle.h"
#include "ui/kit/Appearance.h"

namespace {

int usage(const char* message) {
  if (message) std::fprintf(stderr, "screenshots: %s\n", message);
  std::fprintf(stderr,
               "usage: screenshots --list\n"
               "       screenshots --out DIR [--lang en|ja] [--scale 1|2] [--part K/N] [SCENARIO...]\n");
  return 2;
}

// Runs the main queue and Qt's events until both are quiet, finishing animations on the way.
void settle() { ui::settle({.quietRounds = 3}); }

// The window with the popups that belong to it (menus are windows of their own) drawn over it.
QImage capture(QWidget* window) {
  QImage image = window->grab().toImage();
  QPainter painter(&image);
  for (QWidget* top : QApplication::topLevelWidgets()) {
    auto* menu = qobject_cast<QMenu*>(top);
    if (!menu || !menu->isVisible()) continue;
    painter.drawPixmap(menu->pos() - window->pos(), menu->grab());
  }
  return image;
}

}  // namespace

int main(int argc, char* argv[]) {
  std::string out, lang = "en", scale = "1", part;
  bool list = false;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--list") {
      list = true;
    } else if (arg == "--out" || arg == "--lang" || arg == "--scale" || arg == "--part") {
      if (i + 1 >= argc) return usage((arg + " needs a value").c_str());
      (arg == "--out" ? out : arg == "--lang" ? lang : arg == "--scale" ? scale : part) = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      return usage(nullptr);
    } else if (!arg.empty() && arg[0] == '-') {
      return usage(("unknown option " + arg).c_str());
    } else {
      names.push_back(arg);
    }
  }
  if (lang != "en" && lang != "ja") return usage("--lang is en or ja");
  if (scale != "1" && scale != "2") return usage("--scale is 1 or 2");
  if (!list && out.empty()) return usage("--out DIR or --list is needed");
  unsigned partIndex = 1, partCount = 1;
  if (!part.empty()) {
    char tail = 0;
    if (std::sscanf(part.c_str(), "%u/%u%c", &partIndex, &partCount, &tail) != 2 || partCount == 0 ||
        partIndex == 0 || partIndex > partCount)
      return usage("--part is K/N with 1 <= K <= N");
  }

  const auto& all = shots::scenarios();
  if (list) {
    for (const auto& s : all) std::printf("%-22s %s\n", s.name, s.description);
    return 0;
  }
  std::vector<const shots::Scenario*> chosen;
  for (const auto& name : names) {
    const shots::Scenario* found = nullptr;
    for (const auto& s : all)
      if (name == s.name) found = &s;
    if (!found) return usage(("no scenario named " + name + " (see --list)").c_str());
    chosen.push_back(found);
  }
  if (chosen.empty())
    for (const auto& s : all) chosen.push_back(&s);
  if (partCount > 1) {
    const size_t begin = chosen.size() * (partIndex - 1) / partCount;
    const size_t end = chosen.size() * partIndex / partCount;
    chosen = std::vector<const shots::Scenario*>(chosen.begin() + long(begin), chosen.begin() + long(end));
  }

  // Offscreen, at the pixel ratio asked for, whatever the desktop says.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_SCALE_FACTOR", QByteArray::fromStdString(scale));
  QApplication app(argc, argv);
  // libcurl loaded here, on the thread that lives to the end: OpenSSL keeps the error state of
  // the thread that initialised it, which the leak check reports once that thread has ended (the
  // artwork loader's, when a streaming scenario loads it first).
  ovcurl::api();
  platform::setPreferredLanguage(lang);
  // As the program starts: the same appearance, set by the same code.
  ui::Appearance::apply(app, lang);
  ui::Anim::setInstant(true);

  const QDir dir(QString::fromStdString(out));
  if (!QDir().mkpath(dir.path())) {
    std::fprintf(stderr, "screenshots: cannot create %s\n", out.c_str());
    return 1;
  }
  int failed = 0;
  for (const shots::Scenario* scenario : chosen) {
    auto window = std::make_unique<QWidget>();
    window->setObjectName(QStringLiteral("ScreenshotWindow"));
    window->resize(375, 667);
    window->move(0, 0);
    DialogBaseView::setHostWindow(window.get());
    shots::Stage stage{window.get(), lang == "ja"};
    window->show();
    scenario->build(stage);
    settle();
    const QString path = dir.filePath(QString::fromLatin1(scenario->name) + QStringLiteral(".png"));
    if (!capture(stage.captured ? stage.captured : window.get()).save(path, "PNG")) {
      std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(path));
      ++failed;
    } else {
      std::printf("%s\n", qPrintable(path));
    }
    for (QWidget* top : QApplication::topLevelWidgets())
      if (qobject_cast<QMenu*>(top)) top->close();
    window.reset();
    settle();
    // Once the scenario's screens are gone, which would otherwise follow the change.
    shell::setPad(false);
  }
  return failed ? 1 : 0;
}
