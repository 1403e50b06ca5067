#!/usr/bin/env bash
# Makes the seed corpus of the MountInfo fuzz target: a desktop's table with removable volumes,
# FUSE mounts and escaped names, optional fields, and broken lines.
set -euo pipefail
out="$(cd "$(dirname "$0")" && pwd)/corpus/MountInfo"
mkdir -p "$out"
printf '22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw,errors=remount-ro\n25 22 0:22 / /proc rw,nosuid shared:12 - proc proc rw\n41 22 8:17 / /media/ann/SD\\040CARD rw,nosuid,nodev shared:30 - vfat /dev/sdb1 rw,uid=1000,fmask=0022,codepage=437\n' > "$out/desktop.txt"
printf '45 27 0:40 / /srv/cards/fat rw,nosuid,nodev,relatime - fuse.fusefat fusefat rw,user_id=0,group_id=0\n46 27 7:0 / /srv/cards/ex rw,nosuid,nodev,relatime - fuseblk /dev/loop0 rw,user_id=0,group_id=0,default_permissions,allow_other,blksize=4096\n' > "$out/fuse.txt"
printf '30 22 8:2 /sub /mnt/a\\134b\\011c\\012d rw master:1 propagate_from:2 unbindable - btrfs /dev/sda2 rw,subvol=/x\n31 22 8:3 / /mnt/e\\400\\7 rw - ext4 /dev/sda3 rw\n' > "$out/escapes.txt"
printf '1 2 3:4 / /\n- - -\n1 1 1:1 / / rw -\n99999999999 1 1:1 / /x rw - a b c\n7 7 :7 / /y rw - a b c\n\n\n8 8 8:8 / /z rw - fs src\n' > "$out/broken.txt"
