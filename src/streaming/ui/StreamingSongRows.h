// The streaming song list's rows drawn with the streaming song cell: artwork from the track's
// address, the title, "artist / album", the fixed badges every streaming row shows, the
// duration or the playing mark.
#pragma once

#include <QVariant>
#include <cstdint>

class SpotifySongListModel;

namespace streamingui {

QVariant songListRow(const SpotifySongListModel& song, int64_t deviceType, bool playing);
// Makes the song list draw its streaming rows so, and the lists' grids show their tiles'
// pictures through the same loader.
void registerSongListRows();

}  // namespace streamingui
