// An action sheet: a titled menu of choices popped up at an anchor widget (or the window's
// centre), some disabled, a destructive one in bold; the chosen index reaches a handler,
// or -1 when the menu closes without a choice. Never waits for the answer.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <functional>
#include <vector>

namespace ui {

class ActionSheet {
 public:
  struct Action {
    QString title;
    bool enabled = true;
    bool destructive = false;
  };
  using Handler = std::function<void(int index)>;

  ActionSheet(QString title, std::vector<Action> actions, Handler handler)
      : title_(std::move(title)), actions_(std::move(actions)), handler_(std::move(handler)) {}

  // Builds the menu, pops it up and returns it (deleted when it closes).
  QMenu* showFrom(QWidget* anchor);
  // The menu as it would show, for tests and screenshots: triggering an action reports it.
  QMenu* buildMenu(QWidget* parent);

 private:
  QString title_;
  std::vector<Action> actions_;
  Handler handler_;
};

}  // namespace ui
