/*
 * Encodes three short tagged AAC songs with ffmpeg, copies them into the folders of both library
 * sources and reloads each library, so that category lists have genres, composers and a
 * compilation to group. The songs are described in one table and encoded into a temporary folder
 * that all fixtures of the process share. For the screens, ShownList puts a list container into
 * its own navigation stack and runs its appearance calls, and a helper posts the source change the
 * library tab listens for.
 */
#include "screens/library/CategoryFixture.h"

#include <filesystem>

#include "library/build/DocumentDataManager.h"
#include "library/model/BaseMediaQueryFilter.h"
#include "library/music/MusicFolderLibrary.h"
#include "platform/NotificationCenter.h"
#include "platform/UserDefaults.h"
#include "shell/vocabulary/ListViewDefine.h"
#include "shell/vocabulary/ShellTypes.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;

namespace librarytest {

namespace {

// Single-quotes text for a shell. A quote inside closes the string, adds an escaped quote and
// opens it again, so O'Neil becomes 'O'\''Neil'.
std::string quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Returns the encoded song from the shared folder, running ffmpeg only if the file is not there
// yet.
fs::path madeFile(const CategorySong& song) {
  static const fs::path folder = testsupport::makeTempDir("category-fixture");
  const fs::path out = folder / song.file;
  if (fs::exists(out)) return out;
  fs::create_directories(out.parent_path());
  // The tone follows the track number: track 1 gives 370 Hz and track 2 gives 410 Hz, each for 1.5
  // seconds.
  std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i 'sine=f=" + std::to_string(330 + 40 * song.track) +
                        ":r=44100:d=1.5' -ac 2 -c:a aac -b:a 96k" +
                        " -metadata title=" + quoted(song.title) + " -metadata album=" + quoted(song.album) +
                        " -metadata artist=" + quoted(song.artist) + " -metadata genre=" + quoted(song.genre) +
                        " -metadata composer=" + quoted(song.composer) +
                        " -metadata track=" + std::to_string(song.track);
  if (!song.albumArtist.empty()) command += " -metadata album_artist=" + quoted(song.albumArtist);
  if (song.compilation) command += " -metadata compilation=1";
  command.append(" {out}");
  std::string log;
  // EXPECT is used because ASSERT needs a void function. After a failed encode the path is still
  // returned, and copying a file that is not there then throws.
  EXPECT_EQ(testsupport::madeOnce(command, out, &log), 0) << log;
  return out;
}

void copyInto(const fs::path& folder) {
  for (const auto& song : categorySongs()) {
    fs::create_directories((folder / song.file).parent_path());
    // Without overwrite_existing, copy_file would fail on a song already in the folder.
    fs::copy_file(madeFile(song), folder / song.file, fs::copy_options::overwrite_existing);
  }
}

}  // namespace

const std::vector<CategorySong>& categorySongs() {
  static const std::vector<CategorySong> songs{
      {"Summer Mix/01 Harbour Song.m4a", "Harbour Song", "Summer Mix", "Dana Reed", "", "Jazz", "Eli Park", true, 1},
      {"Summer Mix/02 Quiet Pier.m4a", "Quiet Pier", "Summer Mix", "Finn Hale", "", "Jazz", "Eli Park", true, 2},
      {"Late Set/01 Long Night.m4a", "Long Night", "Late Set", "Anna Lind", "Anna Lind", "Jazz", "Gus Webb", false, 1},
  };
  return songs;
}

// Order matters: the base library is set up first, and each source is reloaded only after its
// songs are copied in, or the reload would not find them.
CategoryFixture::CategoryFixture() {
  EXPECT_TRUE(testsupport::haveProgram("ffmpeg")) << "the ffmpeg tool makes the fixture";
  importDocuments();
  indexMusicFolder();
  copyInto(documents);
  EXPECT_TRUE(documentsLibrary->reloadWithDatas({}).completed);
  copyInto(musicFolder);
  EXPECT_TRUE(musicLibrary->reload().completed());
  settle();
}

// Filter, source and mode are set before the stack is shown, and a null filter is replaced by a
// fresh one.
ShownList::ShownList(int64_t viewType, int64_t source, std::shared_ptr<BaseMediaQueryFilter> filter, int64_t vcMode) {
  platform::UserDefaults::standard().setInteger(TabTypeLibrary, kSelectedTabTypeKey);
  container = new shell::ListContainerViewController(ViewType(viewType));
  container->setFilter(filter ? filter : BaseMediaQueryFilter::filter());
  container->setDeviceType(source);
  container->setVcMode(vcMode);
  stack = std::make_unique<shell::TabContentsNavigationController>(container);
  stack->resize(390, 760);
  stack->show();
  container->beginAppearanceTransition(true, false);
  container->endAppearanceTransition();
  settle();
}

// Only the stack is destroyed here; container is a plain pointer that this class never deletes.
ShownList::~ShownList() {
  stack.reset();
  settle();
}

// Null if the top screen is not a list container. To tell whether a tap pushed something, compare
// the result with container.
shell::ListContainerViewController* ShownList::top() const {
  return dynamic_cast<shell::ListContainerViewController*>(stack->topScreen());
}

void postSourceChange(int64_t source) {
  platform::NotificationCenter::defaultCenter().post(upperTabChanged, nullptr,
                                                     {{DeviceTabSelectDeviceTypeUserInfoKey, platform::Value(source)}});
  settle();
}

}  // namespace librarytest
