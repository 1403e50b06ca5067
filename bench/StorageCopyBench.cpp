// Copying a folder of 200 FLAC files onto a FAT32 volume (an image mounted through fusefat):
// storage-cli cp against cp -r of the same folder to the same mount, whole processes, in turns,
// so the ratio holds on a shared machine. Needs root, /dev/fuse, fusefat, mkfs.vfat and flac;
// says why and ends when one is missing.
//
//   storage_copy_bench [--runs N] [--files N] [--kib N]
#include <fcntl.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "BenchSupport.h"
#include "storage/removable/MountInfo.h"

// Times the same folder copy through two programs on one FAT32 mount and prints the medians and
// their ratio. main builds the music in a temporary folder, formats an image large enough for it
// and has FatVolume mount that image for the length of one block. Inside the block the two copies
// alternate, each after the previous copy is deleted, and their wall times gather in two vectors.
// The order matters: the root variable must be set before the first child starts, and the volume
// must be unmounted before the work folder is deleted.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using benchsupport::median;
using benchsupport::runChild;

// The whole path string is compared, so point must be spelt as the kernel lists it: absolute and
// without a trailing slash.
bool mountedAt(const fs::path& point) {
  std::ifstream in("/proc/self/mountinfo");
  std::ostringstream text;
  text << in.rdbuf();
  for (const auto& entry : MountInfo::parse(text.str()))
    if (entry.mountPoint == point.string()) return true;
  return false;
}

// fusefat in the foreground, so the bench owns and ends it.
class FatVolume {
 public:
  FatVolume(const fs::path& image, const fs::path& point) : point_(point) {
    // These strings own the text argv points into, so args must live until the spawn call has
    // returned. With -f, daemon_ stays the pid of the process that serves the mount.
    const std::vector<std::string> args = {"fusefat", "-f", "-o", "rw+", image.string(), point.string()};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&daemon_, argv[0], &actions, nullptr, argv.data(), environ) != 0) daemon_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The spawn returns before the mount exists, so the constructor polls every 10 ms for up to 60
    // s. A timeout throws nothing; callers learn of it from ok().
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (daemon_ > 0 && !mountedAt(point_) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Unmounting is what makes the daemon exit, so it comes before the blocking waitpid. A busy
  // mount refuses the plain unmount and is detached instead.
  ~FatVolume() {
    if (mountedAt(point_) && ::umount2(point_.c_str(), 0) != 0) ::umount2(point_.c_str(), MNT_DETACH);
    if (daemon_ > 0) ::waitpid(daemon_, nullptr, 0);
  }
  bool ok() const { return daemon_ > 0 && mountedAt(point_); }

 private:
  fs::path point_;
  // -1 means nothing was spawned. Each use tests for > 0 first, since waitpid(-1) would wait for
  // any child of the bench.
  pid_t daemon_ = -1;
};

bool have(const std::string& tool) { return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0; }

// A 16-bit stereo WAV of noise (FLAC cannot shrink it much, so the files keep their size).
void writeNoiseWav(const fs::path& path, uint32_t frames, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<int16_t> samples(size_t(frames) * 2);
  // The mask leaves 0 to 16383 and the subtraction centres that on zero, -8192 to 8191, a quarter
  // of full scale.
  for (auto& s : samples) s = int16_t(random() & 0x3fff) - 0x2000;
  const uint32_t bytes = uint32_t(samples.size() * 2);
  std::ofstream out(path, std::ios::binary);
  const auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  const auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  // The RIFF size counts what follows its own field: 36 header bytes plus the samples. With --kib
  // 512 that is 131072 frames, 524288 sample bytes and a size of 524324.
  out.write("RIFF", 4); u32(36 + bytes); out.write("WAVEfmt ", 8); u32(16); u16(1); u16(2); u32(44100);
  u32(44100 * 4); u16(4); u16(16); out.write("data", 4); u32(bytes);
  out.write(reinterpret_cast<const char*>(samples.data()), bytes);
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 5, files = 200, kib = 512;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string flag = argv[i];
    if (flag == "--runs") runs = std::atoi(argv[i + 1]);
    else if (flag == "--files") files = std::atoi(argv[i + 1]);
    else if (flag == "--kib") kib = std::atoi(argv[i + 1]);
  }
  if (::geteuid() != 0 || !fs::exists("/dev/fuse")) {
    std::printf("storage_copy_bench: needs root and /dev/fuse to mount the FAT32 image\n");
    return 0;
  }
  for (const char* tool : {"fusefat", "mkfs.vfat", "flac", "cp"})
    if (!have(tool)) {
      std::printf("storage_copy_bench: %s is not installed\n", tool);
      return 0;
    }
  char pattern[] = "/tmp/storage-copy-bench-XXXXXX";
  const fs::path work = ::mkdtemp(pattern);
  const fs::path root = work / "removable", point = root / "CARD", image = work / "card.img", music = work / "Music";
  fs::create_directories(point);
  fs::create_directories(music / "Disc 1");
  fs::create_directories(music / "Disc 2");
  const uint32_t frames = uint32_t(kib) * 1024 / 4;
  // The index is also the noise seed, so files differ from each other but are the same on every
  // run of the bench.
  for (int i = 0; i < files; ++i)
    writeNoiseWav(music / (i < files / 2 ? "Disc 1" : "Disc 2") / ("Track " + std::to_string(i) + ".wav"), frames, i);
  if (std::system(("cd '" + music.string() + "' && flac -s -0 --delete-input-file */*.wav").c_str()) != 0) {
    std::printf("storage_copy_bench: flac failed\n");
    return 1;
  }
  uintmax_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(music))
    if (e.is_regular_file()) bytes += e.file_size();
  { std::ofstream(image, std::ios::binary); }
  // Growing the empty file writes no data. 100 MiB of music gives an image of 3 * 100 + 256 = 556
  // MiB.
  fs::resize_file(image, uintmax_t(bytes) * 3 + (256u << 20));
  if (std::system(("mkfs.vfat -F 32 '" + image.string() + "' >/dev/null").c_str()) != 0) return 1;
  ::setenv("ORVALO_REMOVABLE_ROOT", root.c_str(), 1);
  {
    // The inner block ends this object's life before remove_all(work) below, which would otherwise
    // walk into the mounted volume.
    FatVolume volume(image, point);
    if (!volume.ok()) {
      std::printf("storage_copy_bench: cannot mount the FAT32 image\n");
      return 0;
    }
    std::vector<double> cli, cp;
    std::error_code ec;
    for (int i = 0; i < runs; ++i) {
      // Each run starts from an empty volume, the two tools in turns.
      fs::remove_all(point / "Music", ec);
      cli.push_back(runChild({STORAGE_CLI, "cp", music.string(), "storage:///Music"}).wall);
      // cp -r into an existing Music would create Music/Music, so the folder must be gone first.
      fs::remove_all(point / "Music", ec);
      cp.push_back(runChild({"cp", "-r", music.string(), (point / "Music").string()}).wall);
    }
    fs::remove_all(point / "Music", ec);
    // A negative wall time marks a failed run, and one such run on either side withholds the whole
    // result.
    if (*std::min_element(cli.begin(), cli.end()) < 0 || *std::min_element(cp.begin(), cp.end()) < 0) {
      std::printf("storage_copy_bench: a run failed\n");
    } else {
      const double mib = double(bytes) / (1 << 20);
      std::printf("%d FLAC files, %.1f MiB, to FAT32 (fusefat), wall median of %d:\n", files, mib, runs);
      std::printf("  storage-cli cp %.3f s (%.1f MiB/s)\n  cp -r          %.3f s (%.1f MiB/s)\n", median(cli),
                  mib / median(cli), median(cp), mib / median(cp));
      // Both tools copy the same bytes, so the throughput ratio is the inverse of the time ratio:
      // cp 4 s against storage-cli 5 s gives 0.8.
      std::printf("  throughput ratio storage-cli / cp -r: %.3f\n", median(cp) / median(cli));
    }
  }
  std::error_code ec;
  fs::remove_all(work, ec);
  return 0;
}
