/*
 * Builds the tile grid and error label and wires them to notifications and arriving pictures. A
 * tile carries its picture address and placeholder name in its own item roles, so when the
 * registered loader reports arrivals the icons can be made again from the model alone. The loader
 * is looked up when a grid is made, so it has to be registered before that for the grid to follow
 * it.
 */
#include "screens/library/TileGridViews.h"

#include <QPointer>

#include "shell/FormFactor.h"
#include "shell/vocabulary/ShellTypes.h"
#include "ui/controls/WrappingLabel.h"
#include "ui/stores/ImageStore.h"

namespace screens {

ui::GridView* makeTileGrid(QWidget* parent, QAbstractItemModel* tiles, std::function<void(int)> selected) {
  auto* grid = new ui::GridView(parent);
  grid->setObjectName(QStringLiteral("oCollectionView"));
  grid->setModel(tiles);
  grid->setColumns(shell::isPad() ? 4 : 3);
  grid->hide();
  // Only a standard item model has items that hold the picture roles; a grid over another model is
  // shown without following pictures.
  if (auto* model = qobject_cast<QStandardItemModel*>(tiles)) followTilePictures(grid, model);
  QObject::connect(grid, &QAbstractItemView::clicked, parent,
                   [selected = std::move(selected)](const QModelIndex& index) { selected(index.row()); });
  return grid;
}

namespace {

constexpr int kTileAddressRole = Qt::UserRole + 41;
constexpr int kTilePlaceholderRole = Qt::UserRole + 42;
// Decoded at this size whatever the columns: the grid scales its icons down.
constexpr int kTilePicturePixels = 240;

std::optional<TilePictures>& registeredTilePictures() {
  static std::optional<TilePictures> pictures;
  return pictures;
}

QPixmap tilePixmap(const QString& address, const QString& placeholder) {
  QPixmap pixmap;
  // No loader, an empty address and a picture still loading all leave the pixmap null, which the
  // next line turns into the placeholder.
  if (registeredTilePictures() && !address.isEmpty()) pixmap = registeredTilePictures()->pixmap(address, kTilePicturePixels);
  return pixmap.isNull() ? ui::ImageStore::named(placeholder, {kTilePicturePixels, kTilePicturePixels}) : pixmap;
}

}  // namespace

void registerTilePictures(std::optional<TilePictures> pictures) { registeredTilePictures() = std::move(pictures); }

void setTilePicture(QStandardItem& tile, const std::string& address, const QString& placeholder) {
  const QString text = QString::fromStdString(address);
  // Both roles are stored before the icon is made because followTilePictures reads them back to
  // make it again.
  tile.setData(text, kTileAddressRole);
  tile.setData(placeholder, kTilePlaceholderRole);
  tile.setIcon(QIcon(tilePixmap(text, placeholder)));
}

void styleStreamingTile(QStandardItem& tile) {
  tile.setBackground(QColor(0, 122, 255));
  tile.setData(QColor(88, 88, 90), ui::GridView::kPictureBorderRole);
  tile.setData(2, ui::GridView::kTitleLinesRole);
}

void followTilePictures(QObject* view, QStandardItemModel* tiles) {
  // Returning here is final for this view: a loader registered later does not reach it.
  if (!registeredTilePictures() || !registeredTilePictures()->follow) return;
  // The callback is tied to the view, not to the model, so the model may be gone when it runs; the
  // guarded pointer is null then.
  QPointer<QStandardItemModel> model(tiles);
  registeredTilePictures()->follow(view, [model] {
    if (!model) return;
    // The callback does not say which picture arrived, so every row is looked at. A row without an
    // item or address keeps its icon, and one whose picture is still missing gets its placeholder
    // again.
    for (int row = 0; row < model->rowCount(); ++row) {
      QStandardItem* tile = model->item(row);
      const QString address = tile ? tile->data(kTileAddressRole).toString() : QString();
      if (!address.isEmpty()) tile->setIcon(QIcon(tilePixmap(address, tile->data(kTilePlaceholderRole).toString())));
    }
  });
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
  // The handler is copied into the lambda, so the caller's struct need not outlive this call.
  tokens.push_back(center.addObserver("sessionUpdatedForSpotify", nullptr,
                                      [handler = handlers.sessionUpdated](const platform::Notification&) { handler(5); }));
  tokens.push_back(center.addObserver("sessionUpdatedForAppleMusic", nullptr,
                                      [handler = handlers.sessionUpdated](const platform::Notification&) { handler(6); }));
  tokens.push_back(center.addObserver("displayDRMsongsNotification", nullptr,
                                      [handler = handlers.protectedSongsShown](const platform::Notification&) { handler(); }));
  return tokens;
}

}  // namespace screens
