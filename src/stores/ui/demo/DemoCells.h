// The demo screen's rows, painted from their data (a QVariantMap): the introduction
// (DemoIntroCell), the link to the maker's page (DemoAboutCell), the note above the songs
// (DemoSongDescriptionCell), one song with its size (DemoSongCell) and the artist
// (DemoArtistCell). Each row is as high as its wrapped texts need at the list's width.
#pragma once

#include <QString>

#include "ui/table/CellRenderer.h"

namespace ui {
class TableView;
}

namespace storesui {

inline const QString kDemoIntroCell = QStringLiteral("DemoIntroCell");
inline const QString kDemoAboutCell = QStringLiteral("DemoAboutCell");
inline const QString kDemoSongDescriptionCell = QStringLiteral("DemoSongDescriptionCell");
inline const QString kDemoSongCell = QStringLiteral("DemoSongCell");
inline const QString kDemoArtistCell = QStringLiteral("DemoArtistCell");

// The song name's colour.
QColor demoSongNameColor();

// Registers the five renderers with `table`.
void registerDemoCellRenderers(ui::TableView& table);

}  // namespace storesui
