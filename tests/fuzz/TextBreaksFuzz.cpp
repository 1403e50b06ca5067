// Line breaks of Japanese text shown in wrapping labels and painted paragraphs (lyrics, names and
// messages from files and devices): any UTF-16 text (lone surrogates, marks, separators, joiners
// of its own) at any width comes back with only word joiners added, and with only places to
// break inside its long words added after that, never a crash. The first two
// bytes give the width in pixels, the rest is the text.
#include <QApplication>
#include <QFont>
#include <QString>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ui/kit/Appearance.h"
#include "ui/kit/TextBreaks.h"

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Fonts need an application; offscreen, so no display is needed. One per input: an application
// left for the exit handlers leaves fontconfig's fallback patterns behind, which the leak check
// reports.
struct Application {
  Application() {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    app = std::make_unique<QApplication>(argc, argv);
  }
  int argc = 1;
  char name[16] = "TextBreaksFuzz";
  char* argv[2] = {name, nullptr};
  std::unique_ptr<QApplication> app;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const Application application;
  const int width = int(data[0]) | (int(data[1] & 0x3) << 8);
  std::vector<char16_t> units((size - 2) / 2);
  if (!units.empty()) std::memcpy(units.data(), data + 2, units.size() * sizeof(char16_t));
  const QString text = QStringView(units.data(), qsizetype(units.size())).toString();
  const QString shown =
      ui::textbreaks::forLayout(text, ui::Appearance::font(ui::Appearance::TextStyle::Body), width);
  require(ui::textbreaks::withoutJoiners(shown) == ui::textbreaks::withoutJoiners(text));
  require(shown.size() >= text.size());
  if (!ui::textbreaks::isJapanese(text) || width <= 0) require(shown == text);
  // Long words (paths, file names) get places to break and nothing else.
  const QFont font = ui::Appearance::font(ui::Appearance::TextStyle::Body);
  const QString broken = ui::textbreaks::breakingLongWords(shown, font, width);
  require(ui::textbreaks::withoutJoiners(broken) == ui::textbreaks::withoutJoiners(text));
  require(broken.size() >= shown.size());
  if (width <= 0) require(broken == shown);
  return 0;
}
