#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it the way a shop
# would meet it:
#  1. the package's own sanity: control fields, file owners and modes, no path
#     into the build folder, desktop entries, and every library the programs
#     link belongs to a package named in Depends;
#  2. the programs unpacked from it find their shipped files beside themselves:
#     a till folder holding only POS.ini logs in on an embedded back office;
#  3. on a clean Debian 12 root made by debootstrap: apt installs the package,
#     its postinst creates till1 (0700, user tavmo), and the till started there
#     offscreen logs in. TAVMO_PACKAGE_CHROOT=0 leaves this step out (reported
#     as skipped); the root and the downloaded packages are kept in
#     TAVMO_DEBIAN_CACHE (default /var/tmp/tavmo-debian12) for the next run.
#   install_check.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d /tmp/tavmo-package.XXXXXX)
mounts=()
cleanup() {
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[i]}" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack -G DEB -B "$work/out" --config "$build/CPackConfig.cmake" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/tavmo_*.deb)
echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) kB)"

# 1. Sanity of the package itself.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tavmo ] || fail "package name"
[ -n "$(field Version)" ] && [ -n "$(field Maintainer)" ] && [ -n "$(field Description)" ] || fail "control fields"
depends=$(field Depends)
echo "Depends: $depends"
dpkg-deb --contents "$deb" >"$work/contents"
awk '$2 != "root/root" { print; bad = 1 } END { exit bad }' "$work/contents" || fail "files not owned by root"
grep -E '^-..[^-]|^-.....[^-]|^-........w' "$work/contents" | grep -v -e ' \./usr/bin/' -e ' \./usr/lib/tavmo/' && fail "writable or executable data files"
for path in usr/bin/TavmoPOS usr/bin/KioskTill usr/bin/TillSync usr/bin/tavmo-backoffice usr/bin/tavmo-till \
            usr/share/tavmo/DBStruct.mdb usr/lib/tavmo/libmwrf32.so usr/lib/tavmo/libmwic_32.so usr/lib/tavmo/libJL_ISP.so \
            usr/lib/systemd/user/tillsync@.service usr/lib/systemd/system/tavmo-kiosk@.service \
            usr/share/applications/tavmo-till.desktop usr/share/applications/tavmo-kiosk.desktop \
            usr/share/icons/hicolor/scalable/apps/tavmo-till.svg usr/share/icons/hicolor/scalable/apps/tavmo-kiosk.svg; do
  grep -q " \./$path\$" "$work/contents" || fail "missing /$path"
done
grep -v -E ' \./(usr/(bin|lib/tavmo|lib/systemd|share/(tavmo|applications|icons|doc))|usr/?$|usr/(lib|share|bin)/$)' "$work/contents" | grep -v '/$' && fail "files outside the package's folders"
mkdir -p "$work/control" "$work/unpacked"
dpkg-deb --control "$deb" "$work/control"
[ -x "$work/control/postinst" ] || fail "postinst not executable"
sh -n "$work/control/postinst"
dpkg-deb -x "$deb" "$work/unpacked"
u=$work/unpacked
desktop-file-validate "$u"/usr/share/applications/*.desktop
for elf in "$u"/usr/bin/TavmoPOS "$u"/usr/bin/KioskTill "$u"/usr/bin/TillSync "$u"/usr/bin/tavmo-backoffice "$u"/usr/lib/tavmo/*.so; do
  if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -q -e "$build" -e "$source"; then fail "$elf keeps a path into the build"; fi
  # Every library it names comes from a package the package depends on.
  ldd "$elf" >"$work/ldd"
  readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' | while read -r needed; do
    lib=$(awk -v n="$needed" '$1 == n && $3 ~ /^\// { print $3 } $1 ~ /^\// && substr($1, length($1) - length(n)) == "/" n { print $1 }' "$work/ldd" | head -1)
    [ -n "$lib" ] || fail "$(basename "$elf") needs $needed, which is not found"
    owner=$(dpkg -S "$(readlink -f "$lib")" 2>/dev/null | head -1 | cut -d: -f1) || owner=
    [ -n "$owner" ] || owner=$(dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1)
    [ -n "$owner" ] || fail "$(basename "$elf") links $lib from no package"
    case ", $depends," in *", $owner "*|*", $owner,"*|*"| $owner "*|*"| $owner,"*) ;; *) fail "$(basename "$elf") links $lib of $owner, not in Depends" ;; esac
  done
done
echo "package sanity: ok"

# A till folder holding only POS.ini on an embedded back office; the till logs in.
# $1: the folder as the programs see it, $2: the same folder from here,
# $3: their folder, the rest: how to start one (env, or chroot … env).
log_in() {
  local seen=$1 here=$2 bin=$3; shift 3
  "$@" "$bin/tavmo-backoffice" create --server "$seen/backoffice" --db TavmoShop >/dev/null
  printf '[Connection]\r\nServerName=%s\r\nLoginName=sa\r\nLoginPwd=\r\n[Options]\r\nMachineId=1\r\n' "$seen/backoffice" >"$here/POS.ini"
  chmod 600 "$here/POS.ini"
  sed "s#@SHOT@#$seen/login.png#" "$source/tests/package/login.keys" >"$here/login.keys"
  chown --reference="$here" "$here/POS.ini" "$here/login.keys"
  timeout 120 "$@" QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES='qt.qpa.*=false' XDG_RUNTIME_DIR="$seen" \
    "$bin/TavmoPOS" --folder "$seen" --keys "$seen/login.keys" || fail "the till ended with $?"
  # The till starts TillSync beside itself; this run's one ends with it.
  local pid
  for pid in $(pgrep -x TillSync || true); do
    if [ "$(readlink "/proc/$pid/cwd" 2>/dev/null)" = "$here" ]; then kill "$pid"; fi
  done
  [ -s "$here/login.png" ] || fail "no picture of the till"
  [ ! -e "$here/DBStruct.mdb" ] || fail "the till folder gained a template copy"
  local goods
  goods=$(sqlite3 "$here/POS.mdb" 'select count(*) from B_Goods') || fail "no store"
  [ "$goods" -gt 0 ] || fail "the store has no goods after logging in"
  echo "till logged in, $goods goods in the store made from the installed template"
}

# 2. The unpacked programs, on this machine's libraries.
mkdir -m 700 "$work/till"
log_in "$work/till" "$work/till" "$u/usr/bin" env
echo "unpacked programs: ok"

# 3. A clean Debian 12 root.
if [ "${TAVMO_PACKAGE_CHROOT:-1}" = 0 ]; then
  echo "clean root: left out (TAVMO_PACKAGE_CHROOT=0)"; exit 77
fi
cache=${TAVMO_DEBIAN_CACHE:-/var/tmp/tavmo-debian12}
mirror=${TAVMO_DEBIAN_MIRROR:-http://deb.debian.org/debian}
if [ ! -x "$cache/root/usr/bin/apt-get" ]; then
  rm -rf "$cache/root.part"
  mkdir -p "$cache"
  (cd / && timeout 900 debootstrap --variant=minbase bookworm "$cache/root.part" "$mirror") >"$work/debootstrap.log" 2>&1 ||
    { tail -20 "$work/debootstrap.log"; fail "debootstrap"; }
  mv "$cache/root.part" "$cache/root"
fi
root=$work/root
cp -a "$cache/root" "$root"
mkdir -p "$cache/archives/partial"
for m in proc dev; do mount --bind "/$m" "$root/$m"; mounts+=("$root/$m"); done
mount --bind "$cache/archives" "$root/var/cache/apt/archives"; mounts+=("$root/var/cache/apt/archives")
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" "$@"; }
timeout 900 chroot "$root" sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends /tmp/$(basename "$deb")" >"$work/apt.log" 2>&1 ||
  { tail -30 "$work/apt.log"; fail "apt install in the clean root"; }
echo "apt installed $(grep -c '^Setting up' "$work/apt.log") packages in the clean root"
owner_mode() { chroot "$root" stat -c "%U %a" "$1"; }
[ "$(owner_mode /var/lib/tavmo/till1)" = "tavmo 700" ] || fail "till1 is $(owner_mode /var/lib/tavmo/till1)"
in_root tavmo-till add till2 --user tavmo --server 192.168.1.10,5432 --machine 2 >/dev/null
[ "$(owner_mode /var/lib/tavmo/till2)" = "tavmo 700" ] || fail "till2 mode"
[ "$(owner_mode /var/lib/tavmo/till2/POS.ini)" = "tavmo 600" ] || fail "till2 POS.ini mode"
in_root tavmo-till add ../x >/dev/null 2>&1 && fail "a till name with a path was taken"
log_in /var/lib/tavmo/till1 "$root/var/lib/tavmo/till1" /usr/bin chroot --userspec=tavmo:tavmo "$root" env
echo "clean Debian 12 root: ok"
