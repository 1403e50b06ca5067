// The mount table's reading and which of its mounts count as removable volumes.
#include <gtest/gtest.h>

#include <fstream>

#include "storage/removable/MountInfo.h"
#include "storage/removable/SystemVolumeSource.h"
#include "support/TestSupport.h"

namespace {

namespace fs = std::filesystem;

// Checks how mounted volumes are found, from the text of the mount table up to the finished list.
// The first two tests take the parser and the mapping from type name to file system kind alone;
// the others run SystemVolumeSource over a temporary tree laid out like sysfs, with a mount table
// and udev records beside it. One source is scanned again after its files are rewritten, so each
// scan has to read them afresh.
TEST(MountInfo, ReadsFieldsEscapesAndOptionalFields) {
  // Only the first three lines are usable. The others have no fields, a major number that is no
  // number, a relative mount point, no "-" separator, or nothing after the type. The usable ones
  // carry one, none and two optional fields, so the type must be looked for after the separator
  // and not at a fixed position.
  const std::string table =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "45 22 0:40 / /media/ann/My\\040Card rw,nosuid - fuse.fusefat fusefat rw,user_id=0\n"
      "46 22 7:0 / /tmp/a\\134b\\011c rw shared:7 master:2 - fuseblk /dev/loop0 rw,blksize=4096\n"
      "garbage line\n"
      "47 22 x:0 / /bad rw - ext4 /dev/x rw\n"
      "48 22 8:2 / relative rw - ext4 /dev/sda2 rw\n"
      "49 22 8:3 / /no/separator rw ext4 /dev/sda3 rw\n"
      "50 22 8:4 / /short rw - ext4\n";
  const auto entries = MountInfo::parse(table);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].mountPoint, "/");
  EXPECT_EQ(entries[1].mountPoint, "/media/ann/My Card");
  EXPECT_EQ(entries[1].fsType, "fuse.fusefat");
  EXPECT_EQ(entries[1].major, 0u);
  EXPECT_EQ(entries[1].minor, 40u);
  // Octal escapes: \134 is a backslash and \011 a tab, as \040 was the space in "My Card".
  EXPECT_EQ(entries[2].mountPoint, "/tmp/a\\b\tc");
  EXPECT_EQ(entries[2].fsType, "fuseblk");
  EXPECT_EQ(entries[2].source, "/dev/loop0");
  EXPECT_EQ(entries[2].superOptions, "rw,blksize=4096");
  // A backslash that is no escape, and an escape cut short, stay as written.
  EXPECT_EQ(MountInfo::unescape("a\\x\\04"), "a\\x\\04");
}

// Kind 1 is the FAT family, 2 is exFAT and 0 is anything else. The "fuse." forms count like the
// plain names, whereas "fuseblk" names no file system and depends on the device.
TEST(MountInfo, FileSystemKindOfAMount) {
  struct Case {
    const char* fsType;
    int64_t kind;
  };
  const Case cases[] = {{"vfat", 1}, {"msdos", 1}, {"fuse.fusefat", 1}, {"exfat", 2},
                        {"fuse.exfat", 2}, {"ext4", 0}, {"fuse.sshfs", 0}, {"fuseblk", 0}};
  // A fuseblk mount whose device cannot be probed is of no known kind.
  for (const Case& c : cases) EXPECT_EQ(fileSystemOfMount(c.fsType, "/nonexistent"), c.kind) << c.fsType;
}

class SystemVolumeSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testsupport::makeTempDir("sys");
    fs::create_directories(root / "block");
    fs::create_directories(root / "devblock");
  }
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of the statement, so the text is on file before
    // a scan. Writing to the same path again replaces the old contents.
    std::ofstream(path) << text;
  }
  SystemVolumeSource::Options options() {
    SystemVolumeSource::Options o;
    o.mountInfo = root / "mountinfo";
    o.sysBlock = root / "block";
    o.sysDevBlock = root / "devblock";
    o.udevData = root / "udev";
    // With this user, mounts below /media/ann are candidates but still need a removable disk;
    // below removableRoot the place alone is enough.
    o.user = "ann";
    o.removableRoot = "/srv/cards";
    return o;
  }
  fs::path root;
};

TEST_F(SystemVolumeSourceTest, TakesRemovableDesktopMountsAndEverythingBelowTheRoot) {
  // sdb: a removable disk with a partition; sda: a fixed disk.
  write(root / "devices/usb1/block/sdb/removable", "1\n");
  // The trailing blanks and newline must be trimmed: the name expected at the end is "Card
  // Reader".
  write(root / "devices/usb1/block/sdb/device/model", "Card Reader  \n");
  write(root / "devices/usb1/block/sdb/device/rev", "1.07\n");
  write(root / "devices/usb1/block/sdb/sdb1/partition", "1\n");
  write(root / "devices/pci/block/sda/removable", "0\n");
  write(root / "devices/pci/block/sda/sda1/partition", "1\n");
  // As in sysfs, the device number leads to the partition's folder, while the removable flag and
  // the model sit in the disk's folder above it. So 8:17 leads to sdb1 and from there to sdb.
  fs::create_directory_symlink(root / "devices/usb1/block/sdb/sdb1", root / "devblock/8:17");
  fs::create_directory_symlink(root / "devices/pci/block/sda/sda1", root / "devblock/8:1");
  // Three of the eight mounts qualify: CARD, stick and ex. /srv/cardsX/other begins with the same
  // characters as the root but is not below it, so a bare prefix test would wrongly take it.
  write(root / "mountinfo",
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "30 22 8:1 / /media/ann/Backup rw - ext4 /dev/sda1 rw\n"   // fixed disk: not removable
        "31 22 8:17 / /media/bob/CARD rw - vfat /dev/sdb1 rw\n"    // another user's folder
        "32 22 8:17 / /media/ann/CARD rw - vfat /dev/sdb1 rw\n"
        "33 22 0:50 / /srv/cards/stick rw - fuse.fusefat fusefat rw\n"
        "34 22 0:51 / /srv/cardsX/other rw - fuse.fusefat fusefat rw\n"
        "35 22 0:52 / /srv/cards rw - fuse.fusefat fusefat rw\n"  // the root itself is not below it
        "36 22 8:33 / /srv/cards/ex rw - fuseblk /dev/nonexistent9 rw\n");
  // What udev knows where the device cannot be probed.
  write(root / "udev/b8:17", "S:disk/by-label/MY_CARD\nE:ID_FS_LABEL=MY_CARD\nE:ID_FS_TYPE=vfat\n");
  // Has a type but no label, so this volume gets its kind from udev and its name from its folder.
  write(root / "udev/b8:33", "E:ID_FS_TYPE=exfat\n");
  SystemVolumeSource source(options());
  const auto volumes = source.scan();
  ASSERT_EQ(volumes.size(), 3u);
  EXPECT_EQ(volumes[0].mountPoint, "/media/ann/CARD");
  // The key is the whole disk, not the partition sdb1.
  EXPECT_EQ(volumes[0].key, "sdb");
  EXPECT_EQ(volumes[0].fileSystem, 1);
  EXPECT_TRUE(volumes[0].removableMedia);
  EXPECT_EQ(volumes[0].revision, "1.07");
  // The udev label comes before the device's model, which is also present here.
  EXPECT_EQ(volumes[0].name, "MY_CARD");
  EXPECT_EQ(volumes[1].mountPoint, "/srv/cards/stick");
  // 0:50 leads to no block device, so the mount point itself makes the key and its last part the
  // name.
  EXPECT_EQ(volumes[1].key, "mount:/srv/cards/stick");
  EXPECT_EQ(volumes[1].name, "stick");
  // Listed for its place below the root; that does not turn the flag on.
  EXPECT_FALSE(volumes[1].removableMedia);
  EXPECT_EQ(volumes[2].fileSystem, 2);  // a FUSE block mount, typed by udev
  EXPECT_EQ(volumes[2].name, "ex");
  // Without udev's word, the device's model names the volume.
  fs::remove_all(root / "udev");
  write(root / "mountinfo", "32 22 8:17 / /media/ann/CARD rw - vfat /dev/sdb1 rw\n");
  EXPECT_EQ(source.scan().at(0).name, "Card Reader");
}

// Here the disks are found by walking the block folder, not through device numbers. Only sdc is
// both removable and of size 0; sdd has a medium that is not mounted, and sda is fixed, so neither
// is listed.
TEST_F(SystemVolumeSourceTest, AReaderWithoutACardShowsOnlyWhileNothingIsMounted) {
  write(root / "block/sdc/removable", "1\n");
  write(root / "block/sdc/size", "0\n");
  write(root / "block/sdc/device/model", "SD Reader\n");
  write(root / "block/sdd/removable", "1\n");
  write(root / "block/sdd/size", "62333952\n");  // has its card
  write(root / "block/sda/removable", "0\n");
  write(root / "block/sda/size", "0\n");
  write(root / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n");
  SystemVolumeSource source(options());
  auto volumes = source.scan();
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].key, "sdc");
  EXPECT_EQ(volumes[0].name, "SD Reader");
  EXPECT_FALSE(volumes[0].mediaPresent);
  EXPECT_TRUE(volumes[0].removableMedia);
  // With no medium there is no mount point, so users of the list must check mediaPresent before
  // using the path.
  EXPECT_TRUE(volumes[0].mountPoint.empty());

  // The new mount comes from sdd1, not from sdc. The empty reader drops out all the same: one
  // listed volume is enough to hide it.
  write(root / "mountinfo", "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n33 22 0:50 / /srv/cards/x rw - exfat /dev/sdd1 rw\n");
  volumes = source.scan();
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0].mountPoint, "/srv/cards/x");
}

}  // namespace
