// The streaming song list's rows drawn with the streaming song cell: artwork from the track's
// address, the title, "artist / album", the fixed badges every streaming row shows, the
// duration or the playing mark; and the home screen's last played streaming song.
#pragma once

#include <QVariant>
#include <cstdint>
#include <memory>

class BaseMediaItem;
class SpotifySongListModel;

namespace streamingui {

QVariant songListRow(const SpotifySongListModel& song, int64_t deviceType, bool playing);
// The home screen's last played streaming song in the media song cell: artwork, title,
// "artist / album", the same fixed badges.
QVariant lastPlayedRow(const std::shared_ptr<BaseMediaItem>& item);
// Makes the song list draw its streaming rows so, the home screen its last played streaming
// song, and the lists' grids show their tiles' pictures through the same loader.
void registerSongListRows();

}  // namespace streamingui
