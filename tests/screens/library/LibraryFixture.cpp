/*
 * Makes small tagged FLAC files with the ffmpeg tool and offers them to the library screens as two
 * sources, imported documents and an indexed music folder. A song's file is made on first demand
 * in a temp folder shared by the whole process, then copied into the library folder being filled.
 * The fixture owns the database and both libraries, while the query makers it registers reach them
 * through raw pointers. Its destructor therefore has to withdraw the makers and drain pending work
 * before it frees anything.
 */
#include "screens/library/LibraryFixture.h"

#include <cstring>
#include <fstream>
#include <iterator>

#include "library/build/DocumentDataManager.h"
#include "library/build/DocumentLibraryConfig.h"
#include "library/db/DatabaseManager.h"
#include "library/model/DocumentMediaQuery.h"
#include "library/model/iTunesMediaQuery.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/Paths.h"
#include "playback/control/MusicPlayManager.h"
#include "shell/library/MediaQuerySource.h"
#include "shell/list/OvTableViewController.h"
#include "support/TestSupport.h"
#include "ui/kit/Settle.h"

namespace fs = std::filesystem;

namespace librarytest {

// The rows follow neither track nor file name order: Low Tide (2) stands before First Light (1),
// and b.flac before a.flac. Files are copied in this order, so a sorted list has to come from the
// library.
const std::vector<FixtureSong>& fixtureSongs() {
  static const std::vector<FixtureSong> songs{
      {"Blue Harbour/02 Low Tide.flac", "Low Tide", "Blue Harbour", "Anna Lind", 2, 96000, 24, 2.53},
      {"Blue Harbour/01 First Light.flac", "First Light", "Blue Harbour", "Anna Lind", 1, 96000, 24, 1.41},
      {"Blue Harbour/03 Night Ferry.flac", "Night Ferry", "Blue Harbour", "Anna Lind", 3, 96000, 24, 1.37},
      {"Cold Fields/b.flac", "Frost", "Cold Fields", "Bram Oster", 7, 44100, 16, 1.2},
      {"Cold Fields/a.flac", "Thaw", "Cold Fields", "Bram Oster", 0, 44100, 16, 2.6},
      {"Aurora Lines/one.flac", "Northward", "Aurora Lines", "Cara Moss", 1, 48000, 24, 1.9},
  };
  return songs;
}

namespace {

fs::path fixtureFolder() {
  static const fs::path folder = testsupport::makeTempDir("library-screens-fixture");
  return folder;
}

std::string quoted(const std::string& text) {
  std::string out = "'";
  // A single quote closes the quoted text, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'. Everything else stays literal for the shell, including the spaces, parentheses and
  // | in the arguments built below.
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

void importInto(const fs::path& folder) {
  for (const auto& song : fixtureSongs()) {
    fs::create_directories((folder / song.file).parent_path());
    // Without overwrite_existing, copy_file throws when an earlier import left the same file in
    // the folder.
    fs::copy_file(fixtureFile(song), folder / song.file, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

fs::path fixtureFile(const FixtureSong& song) {
  const fs::path out = fixtureFolder() / song.file;
  if (fs::exists(out)) return out;
  fs::create_directories(out.parent_path());
  // A different tone in each channel and file, so that a misplaced sample shows.
  const double f = 220.0 + 37.0 * double(song.track + song.title.size());
  // The | separates the left and right channel expressions. Low Tide has track 2 and 8 characters
  // in its title, so f is 220 + 37 * 10 = 590 Hz on the left and 885 Hz on the right.
  const std::string source = "aevalsrc=0.5*sin(2*PI*" + std::to_string(f) + "*t)|0.4*sin(2*PI*" +
                             std::to_string(f * 1.5) + "*t):s=" + std::to_string(song.rateHz) +
                             ":d=" + std::to_string(song.seconds);
  std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i " + quoted(source) + " -c:a flac -sample_fmt " +
                        (song.bits > 16 ? "s32" : "s16") + " -metadata title=" + quoted(song.title) +
                        " -metadata album=" + quoted(song.album) + " -metadata artist=" + quoted(song.albumArtist) +
                        " -metadata album_artist=" + quoted(song.albumArtist);
  // Thaw has track 0 and so gets no track tag at all, which covers untagged songs.
  if (song.track > 0) command += " -metadata track=" + std::to_string(song.track);
  command.append(" {out}");
  std::string log;
  // A failed run is recorded with ffmpeg's log, but the path is still returned; the copy in
  // importInto() then throws if no file is there.
  EXPECT_EQ(testsupport::madeOnce(command, out, &log), 0) << log;
  return out;
}

std::vector<float> decodedSamples(const fs::path& file) {
  const fs::path out = testsupport::makeTempDir("decoded") / "out.f32";
  int status = -1;
  // The output is raw floats with no header, and 2>&1 brings ffmpeg's messages into the log shown
  // on failure.
  const std::string log = testsupport::capture("ffmpeg -nostdin -v error -y -i " + quoted(file.string()) +
                                                   " -f f32le -c:a pcm_f32le " + quoted(out.string()) + " 2>&1",
                                               &status);
  EXPECT_EQ(status, 0) << log;
  std::vector<float> samples = testsupport::readFloats(out);
  return samples;
}

LibraryFixture::LibraryFixture() {
  // The lists load in the background; here on the asking thread, so a settle shows their rows.
  shell::installListLoadExecutor([](std::function<void()> task) { task(); });
  EXPECT_TRUE(testsupport::haveProgram("ffmpeg")) << "the ffmpeg tool makes the fixture";
  documents = platform::Paths::documents();
  fs::create_directories(documents);
}

// The order matters. New queries are cut off first, because the maker of source 1 captures this
// fixture; work already queued then runs while the libraries still exist.
LibraryFixture::~LibraryFixture() {
  shell::installListLoadExecutor({});
  shell::registerMediaQueryMaker(0, {});
  shell::registerMediaQueryMaker(1, {});
  settle();
  // A last-played list still being archived reads its songs from these libraries, and so does
  // the record's write that follows on the main queue.
  MusicPlayManager::waitForLastPlayedArchives();
  settle();
  documentsLibrary.reset();
  musicLibrary.reset();
  settle();
  // The document library was configured with a raw pointer to this database, so the database goes
  // last.
  database.reset();
}

void LibraryFixture::importDocuments() {
  importInto(documents);
  database = std::make_unique<DatabaseManager>(documents, DatabaseManager::templatePath());
  DocumentLibraryConfig config;
  config.rootFolder = documents;
  config.database = database.get();
  documentsLibrary = std::make_unique<DocumentDataManager>(config);
  EXPECT_TRUE(documentsLibrary->reloadWithDatas({}).completed);
  DatabaseManager* db = database.get();
  // A playlist's songs of the Music folder come from the fixture's index, once there is one.
  shell::registerMediaQueryMaker(1, [this, db] {
    // musicLibrary is looked at each time a query is made, not at registration, so
    // indexMusicFolder() may run before or after importDocuments().
    return std::make_unique<DocumentMediaQuery>(*db, musicLibrary ? iTunesMediaQuery(*musicLibrary).source() : nullptr);
  });
  settle();
}

void LibraryFixture::indexMusicFolder() {
  musicFolder = testsupport::makeTempDir("Music");
  importInto(musicFolder);
  MusicFolderLibraryConfig config;
  config.musicFolder = musicFolder;
  config.databaseFolder = testsupport::makeTempDir("music-index");
  config.readerThreads = 1;
  musicLibrary = std::make_unique<MusicFolderLibrary>(config);
  EXPECT_TRUE(musicLibrary->reload().completed());
  MusicFolderLibrary* library = musicLibrary.get();
  shell::registerMediaQueryMaker(0, [library] { return std::make_unique<iTunesMediaQuery>(*library); });
  settle();
}

void settle() { ui::settle({.finishAnimations = true}); }

}  // namespace librarytest
