# shellcheck shell=sh
# The guest's side of the Windows tool's run through a real kernel (busybox
# sh, started by the Linux guest's init): it builds a root for Wine out of the
# host's /usr and /etc, shared read-only over 9p, with the guest's own /dev,
# /proc and /sys and a tmpfs for everything written, and runs the checks
# there. The host's devices are never shared: only files.

fail() { echo "GUEST FAIL $*"; }

# The build root's path on the host, the same path inside the Wine root.
build=$(sed -n 's/.*qxbuild=\([^ ]*\).*/\1/p' /proc/cmdline)
[ -n "$build" ] || { fail "no qxbuild= on the kernel's command line"; exit 0; }

root=/wine-root
mkdir -p $root
mount -t tmpfs -o size=700m tmpfs $root
mkdir -p $root/usr $root/etc $root/var/cache/fontconfig $root/dev $root/proc $root/sys $root/tmp "$root$build"
for link in bin lib lib64 sbin; do ln -s usr/$link $root/$link; done
# The shares are read-only and do not change during the run, so the guest
# may keep what it read (cache=loose): Wine reads its DLLs many times over.
share() {  # tag directory
  mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 "$1" "$2" || fail "9p mount of $1"
}
share usr $root/usr
share etc $root/etc
# Without its cache fontconfig reads every font file when Wine starts.
share fontconfig $root/var/cache/fontconfig
share build "$root$build"
mount -t devtmpfs devtmpfs $root/dev
mkdir -p $root/dev/shm $root/dev/pts
mount -t tmpfs tmpfs $root/dev/shm
mount -t proc proc $root/proc
mount -t sysfs sysfs $root/sys
mkdir -p $root/tmp/test
cp /test/* $root/tmp/test/
chroot $root /bin/bash /tmp/test/wine-checks.sh "$build"
