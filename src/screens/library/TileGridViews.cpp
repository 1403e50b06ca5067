#include "screens/library/TileGridViews.h"

#include "shell/FormFactor.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/WrappingLabel.h"

namespace screens {

ui::GridView* makeTileGrid(QWidget* parent, QAbstractItemModel* tiles, std::function<void(int)> selected) {
  auto* grid = new ui::GridView(parent);
  grid->setObjectName(QStringLiteral("oCollectionView"));
  grid->setModel(tiles);
  grid->setColumns(shell::isPad() ? 4 : 3);
  grid->hide();
  QObject::connect(grid, &QAbstractItemView::clicked, parent,
                   [selected = std::move(selected)](const QModelIndex& index) { selected(index.row()); });
  return grid;
}

QLabel* makeErrorLabel(QWidget* parent) {
  QLabel* label = new WrappingLabel(parent);
  label->setObjectName(QStringLiteral("oErrorLabel"));
  label->setAlignment(Qt::AlignCenter);
  label->setWordWrap(true);
  label->hide();
  return label;
}

std::vector<platform::ObserverToken> observeLibrarySources(const LibrarySourceHandlers& handlers) {
  auto& center = platform::NotificationCenter::defaultCenter();
  std::vector<platform::ObserverToken> tokens;
  tokens.push_back(center.addObserver(upperTabChanged, nullptr, handlers.sourceChanged));
  tokens.push_back(center.addObserver("sessionUpdatedForSpotify", nullptr,
                                      [handler = handlers.sessionUpdated](const platform::Notification&) { handler(5); }));
  tokens.push_back(center.addObserver("sessionUpdatedForAppleMusic", nullptr,
                                      [handler = handlers.sessionUpdated](const platform::Notification&) { handler(6); }));
  tokens.push_back(center.addObserver("displayDRMsongsNotification", nullptr,
                                      [handler = handlers.protectedSongsShown](const platform::Notification&) { handler(); }));
  return tokens;
}

}  // namespace screens
