// One album artist of the album-artist list; read like an artist row.
#pragma once

#include "library/db/ArtistItemData.h"

class AlbumArtistItemData : public ArtistItemData {};
