// The file side of the Inbox import: files handed to the player (command-line arguments, files
// dropped on the window) are copied into Documents/Inbox, and everything waiting in the Inbox is
// moved into Documents under a free name ("song.flac", then "song-1.flac", "song-2.flac" ...),
// gathering the paths the library must read. Runs on a background thread; touches only the
// file system. Symbolic links are never followed out of Documents: a link waiting in the Inbox
// (or standing in its place) is dropped (the link, never what it points to) and links inside a
// moved folder are not read. A copy takes its name in the Inbox only once whole, so one cut
// short by a full disk or a killed player is never imported; one file given under several
// paths is copied once, and a folder holding Documents brings nothing from inside it.
//
// The files handed over may lie on a share that stops answering (a network or FUSE mount),
// where a look or a read of them may never return: every call on them runs on a thread of its
// own that the copy leaves behind once it is stopped, or once the call made no progress for the
// stall limit, so neither a stop nor the files after it are held by them.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A given path (or a file inside a given folder) that was not taken, and why.
struct InboxRefusal {
  enum class Reason {
    Missing,          // no such file
    Unreadable,       // it cannot be looked at or read (a loop of links, no access): `detail` says why
    InLibrary,        // already inside the library folder
    NotAudio,         // not an audio file the player reads
    Damaged,          // named as audio, but its contents do not read as a song
    GivenTwice,       // the same file given again in one hand-over: it was taken once
    NotCopied,        // the copy could not be made whole (a full disk, no access)
    InboxUnwritable,  // the Inbox cannot be written
    NoFreeName,       // every numbered name is taken in the Inbox
    NoAudioInFolder,  // a folder that brings no audio file
    CalledOff,        // the user called the import off before it was reached
  };
  std::string path;  // as given; for a file inside a given folder, the folder's path and the file below it
  Reason reason = Reason::NotAudio;
  std::string detail;
  // "path: reason", as the log says it.
  std::string text() const;
};

struct InboxHandOverResult {
  std::vector<std::filesystem::path> copied;  // where each accepted file or folder now waits
  std::vector<InboxRefusal> refused;
};

struct InboxMoveResult {
  // What the library must read: each moved file, and every path below each moved folder.
  std::vector<std::string> paths;
  size_t moved = 0;
  size_t failed = 0;          // left in the Inbox for the next attempt
  size_t droppedLinks = 0;    // links removed from the Inbox
};

class InboxMover {
 public:
  static constexpr const char* kInboxFolderName = "Inbox";
  // In the Inbox: each move into Documents is noted here before it is made, and the note is
  // removed once the library has read what moved. A player killed in between leaves it, and
  // the next move hands those paths to the library again.
  static constexpr const char* kPendingReadsFileName = ".moved";
  // Numbered names tried before an entry is given up (left in the Inbox).
  static constexpr size_t kMaxNameCounter = 10000;

  // The first name in `folder` not taken: `name`, then "<stem>-1<.ext>", "<stem>-2<.ext>" ...;
  // none when kMaxNameCounter names are taken.
  static std::optional<std::filesystem::path> freeDestination(const std::filesystem::path& folder,
                                                             const std::string& name);

  // Whether a copied file reads as a song the library lists.
  using SongCheck = std::function<bool(const std::filesystem::path&)>;
  // Whether a file of this name that begins with these bytes may read as a song: false lets it
  // be refused as damaged before it is copied whole.
  using StartCheck = std::function<bool(const std::filesystem::path& name, std::string_view start)>;
  // The bytes read from a file's start for the StartCheck (fewer when the file is shorter).
  static constexpr size_t kStartBytes = 64;
  // A copy reads and writes this much at a time, and looks for the stop in between.
  static constexpr size_t kPieceBytes = 1 << 20;
  // How long a look, an open or a read of a handed-over file may stand still (no byte arriving)
  // before the file is given up as unreadable ("Connection timed out").
  static constexpr std::chrono::milliseconds kStallLimit{15000};
  // Told on the copy's thread once a given path came to an end: taken, or refused (`refused`
  // holds why, for it or for files inside it), or both. Not told for one the stop cut off.
  using Ended = std::function<void(const std::filesystem::path& given, const std::vector<InboxRefusal>& refused)>;

  // Copies each given file or folder into `inbox` (made when missing). Only audio files the
  // player reads are taken; a folder brings its audio files and the folders that lead to them,
  // never a link. A file already inside `documents`, or taken already in this call, is not
  // copied again; a file that could not be copied whole is refused. Each copy `readsAsSong`
  // (when given) refuses is removed and refused as damaged: the library would never list it,
  // and so is a file whose start `startMayBeSong` (when given) refuses, before it is copied.
  // Once `stop` is set no further piece is copied and the entry being copied is dropped whole
  // (the player is quitting); a call on a source that does not return is left behind. A call
  // that stands still for `stallLimit` is left behind too: its file is refused as unreadable, and
  // so is every later file on the same file system (in a folder or given by itself) without a
  // wait of its own; the next one elsewhere goes on.
  static InboxHandOverResult handOver(const std::vector<std::filesystem::path>& sources,
                                      const std::filesystem::path& inbox, const std::filesystem::path& documents,
                                      const std::atomic<bool>* stop = nullptr, const SongCheck& readsAsSong = {},
                                      const StartCheck& startMayBeSong = {},
                                      std::chrono::milliseconds stallLimit = kStallLimit, const Ended& ended = {});

  // Moves every entry of `inbox` into `documents` (moveAirDropItemThread:); copies left
  // unfinished by an earlier run are removed, and what an earlier run moved but the library
  // never read is among the paths to read.
  static InboxMoveResult moveItems(const std::filesystem::path& inbox, const std::filesystem::path& documents);
  // The library has read every path moveItems gave so far.
  static void pendingReadsDone(const std::filesystem::path& inbox);

  // How many calls on handed-over files a stop or a stall has left behind in this process that
  // have not returned yet (a share that stopped answering): the process then ends without
  // running its exit handlers, which would wait for those threads.
  static size_t callsLeftBehind();

  // Whether the player takes a file of this name as audio.
  static bool isAudioFileName(const std::filesystem::path& name);
  // Whether a file of this name with these first bytes may be audio of its kind: false only
  // where the kind's signature is missing from the start (FLAC, DSF, DSDIFF, WAVE and the MP4
  // family); MPEG and ADTS streams may begin anywhere, so their start never refuses them.
  static bool startMayBeAudio(const std::filesystem::path& name, std::string_view start);
};
