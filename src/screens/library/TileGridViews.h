// What the library lists share for sources they cannot list as rows: the streaming sources'
// tile grid, the label a source without a list shows, and the notifications that change what a
// source shows.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QStandardItemModel>
#include <optional>
#include <string>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/NotificationCenter.h"

#include "ui/table/GridView.h"

class QAbstractItemModel;

namespace screens {

// A grid over `tiles`, hidden until a streaming source shows, with the form factor's columns; a
// click hands the tile's row to `selected`.
ui::GridView* makeTileGrid(QWidget* parent, QAbstractItemModel* tiles, std::function<void(int)> selected);

// The pictures of the streaming tiles: the streaming screens register their picture loader
// (they stand above these lists); until then every tile shows the placeholder.
struct TilePictures {
  // The picture at `address` to fit `sidePixels`, or null while it loads or when there is none.
  std::function<QPixmap(const QString& address, int sidePixels)> pixmap;
  // Runs `changed` (while `context` lives) whenever pictures arrived.
  std::function<void(QObject* context, std::function<void()> changed)> follow;
};
void registerTilePictures(std::optional<TilePictures> pictures);
// Keeps `tile`'s address and shows its picture (the named placeholder until it arrives).
void setTilePicture(QStandardItem& tile, const std::string& address,
                    const QString& placeholder = QStringLiteral("noimage_l"));
// A streaming grid item's look: the platform's blue ground, the picture framed in the
// image-border grey, the name on up to two lines above the artist's one.
void styleStreamingTile(QStandardItem& tile);
// Shows the pictures of `tiles` as they arrive, while `view` lives.
void followTilePictures(QObject* view, QStandardItemModel* tiles);

// A centred, wrapped label, hidden until a source shows that cannot be listed.
QLabel* makeErrorLabel(QWidget* parent);

// Follows what changes the source a list shows: the library tab's source (`sourceChanged`), a
// streaming service's session (`sessionUpdated` with the source 5 or 6), and whether protected
// songs are shown (`protectedSongsShown`). The list keeps the tokens as long as it follows.
struct LibrarySourceHandlers {
  std::function<void(const platform::Notification&)> sourceChanged;
  std::function<void(int64_t)> sessionUpdated;
  std::function<void()> protectedSongsShown;
};
std::vector<platform::ObserverToken> observeLibrarySources(const LibrarySourceHandlers& handlers);

}  // namespace screens
