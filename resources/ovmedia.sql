-- Schema of the library database template "ovmedia.db", generated at build time.
-- Column order matters: several rows are read by position (tblGenre, tblPlaylist,
-- tblPlaylistMember), so columns are only ever appended.
PRAGMA page_size = 4096;

CREATE TABLE tblSong (
  id INTEGER PRIMARY KEY,
  storage_type INTEGER,
  path TEXT,
  format_type INTEGER,
  filesize INTEGER,
  file_modified INTEGER,
  date_added INTEGER,
  date_modified INTEGER,
  date_last_scanned INTEGER,
  title TEXT,
  title_initial_key TEXT,
  album_id INTEGER,
  track_no INTEGER,
  artist_id INTEGER,
  composer_id INTEGER,
  compilation_id INTEGER,
  genre_id INTEGER,
  duration INTEGER,
  year TEXT,
  bit INTEGER,
  samplingrate INTEGER,
  samplingrate_group INTEGER,
  lyrics TEXT,
  favorite INTEGER
);

CREATE TABLE tblAlbum (
  id INTEGER PRIMARY KEY,
  name TEXT,
  initial_key TEXT,
  album_artist_id INTEGER,
  samplingrate_group INTEGER
);

CREATE TABLE tblAlbumArtist (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);
CREATE TABLE tblArtist (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);
CREATE TABLE tblGenre (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);
CREATE TABLE tblComposer (id INTEGER PRIMARY KEY, name TEXT, initial_key TEXT);

-- AUTOINCREMENT: a new playlist never takes the id of a deleted one, so member rows
-- left behind by a failed delete cannot attach themselves to it.
CREATE TABLE tblPlaylist (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT,
  storage_device TEXT,
  date_added INTEGER,
  date_modified INTEGER
);

CREATE TABLE tblPlaylistMember (
  id INTEGER PRIMARY KEY,
  playlist_id INTEGER,
  play_order INTEGER,
  path TEXT,
  storage_type INTEGER,
  duration INTEGER
);

-- Every insert tests for an existing row by path or name, and every list groups the
-- songs by one of their ids: without these a build is quadratic and the lists scan.
CREATE UNIQUE INDEX ixSongPath ON tblSong(path);
-- The album totals (count and length of each album's songs) read this one alone.
CREATE INDEX ixSongAlbum ON tblSong(album_id, genre_id, samplingrate_group, duration);
CREATE INDEX ixSongArtist ON tblSong(artist_id, album_id);
CREATE INDEX ixSongGenre ON tblSong(genre_id);
CREATE INDEX ixSongComposer ON tblSong(composer_id, album_id);
CREATE INDEX ixSongTitle ON tblSong(title_initial_key, title);
CREATE INDEX ixSongGroup ON tblSong(samplingrate_group, bit);
CREATE INDEX ixSongFormat ON tblSong(format_type);
-- The recently-added list reads the songs newest first straight off this one, with the
-- initial its condition tests, so the table itself is not visited for the order.
CREATE INDEX ixSongDateAdded ON tblSong(date_added, id, title_initial_key);
CREATE INDEX ixAlbumKey ON tblAlbum(name, album_artist_id, samplingrate_group);
CREATE INDEX ixAlbumArtistId ON tblAlbum(album_artist_id);
-- The ordered first pages of the lists walk these in order and stop at the page's end, where
-- a sort would read every row first: albums by initial and name, an album's songs by track.
-- Databases made before them get them when they are opened (DatabaseManager).
CREATE INDEX ixAlbumOrder ON tblAlbum(initial_key, name);
CREATE INDEX ixSongTrackOrder ON tblSong(album_id, track_no, title_initial_key, title);
CREATE INDEX ixAlbumInitial ON tblAlbum(initial_key);
CREATE INDEX ixArtistName ON tblArtist(name);
CREATE INDEX ixAlbumArtistName ON tblAlbumArtist(name);
CREATE INDEX ixGenreName ON tblGenre(name);
CREATE INDEX ixComposerName ON tblComposer(name);
CREATE INDEX ixMemberPlaylist ON tblPlaylistMember(playlist_id);
CREATE INDEX ixMemberPath ON tblPlaylistMember(path);
