-- The quick-function database template "ovquick.db": the quick functions, the navigation steps
-- to each one's place and the songs each one plays. Child rows go with their quick function.
CREATE TABLE tblQuickFunction (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  sort_order INTEGER NOT NULL DEFAULT 0,
  name TEXT NOT NULL DEFAULT '',
  displayPath TEXT NOT NULL DEFAULT '',
  actionType INTEGER NOT NULL DEFAULT 0,
  shuffleEnable INTEGER NOT NULL DEFAULT 0,
  repeatMode INTEGER NOT NULL DEFAULT 0,
  equalizerEnable INTEGER NOT NULL DEFAULT 0,
  surroundEnable INTEGER NOT NULL DEFAULT 0,
  quickHolderEnable INTEGER NOT NULL DEFAULT 0
);

CREATE TABLE tblQFLocation (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  qf_id INTEGER NOT NULL,
  sort_order INTEGER NOT NULL DEFAULT 0,
  viewType TEXT,
  nextViewType TEXT,
  value TEXT NOT NULL DEFAULT '',
  storage_type INTEGER NOT NULL DEFAULT 0,
  hasMediaItem INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idxQFLocationOwner ON tblQFLocation (qf_id, sort_order);

CREATE TABLE tblQFSong (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  qf_id INTEGER NOT NULL,
  play_order INTEGER NOT NULL DEFAULT 0,
  path TEXT NOT NULL DEFAULT '',
  storage_type INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX idxQFSongOwner ON tblQFSong (qf_id, play_order);
