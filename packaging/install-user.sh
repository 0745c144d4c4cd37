#!/usr/bin/env sh
# Installs Quenbrook for the current user only, into folders the user owns,
# where it updates itself (signed builds from the update server):
#   program   PREFIX/lib/quenbrook/quenbrook   (PREFIX: ~/.local)
#   command   PREFIX/bin/quenbrook -> the program
#   menu      DATA/applications/quenbrook.desktop, pointing at the program
#   icon      DATA/icons/hicolor/scalable/apps/quenbrook.svg
# DATA is $XDG_DATA_HOME (default PREFIX/share).
#
#   install-user.sh [--prefix DIR] BUILD      install or replace
#   install-user.sh [--prefix DIR] --remove   remove (the data folder stays)
set -eu
HERE=$(cd "$(dirname "$0")" && pwd)

fail() { echo "install: $*" >&2; exit 1; }

PREFIX=$HOME/.local
DATA=
while [ $# -gt 0 ]; do
  case $1 in
    --prefix) [ $# -ge 2 ] || fail "--prefix needs a folder"; PREFIX=$2; DATA=$2/share; shift 2 ;;
    --remove) ACTION=remove; shift ;;
    -*) fail "unknown option $1" ;;
    *) BUILD=$1; shift ;;
  esac
done
DATA=${DATA:-${XDG_DATA_HOME:-$PREFIX/share}}
PROGRAM_DIR=$PREFIX/lib/quenbrook
PROGRAM=$PROGRAM_DIR/quenbrook
LINK=$PREFIX/bin/quenbrook
DESKTOP=$DATA/applications/quenbrook.desktop
ICON=$DATA/icons/hicolor/scalable/apps/quenbrook.svg

refresh_menus() {
  command -v update-desktop-database >/dev/null && update-desktop-database -q "$DATA/applications" 2>/dev/null || true
}

if [ "${ACTION:-}" = remove ]; then
  rm -f "$PROGRAM" "$LINK" "$DESKTOP" "$ICON"
  rmdir "$PROGRAM_DIR" 2>/dev/null || true
  refresh_menus
  echo "install: Quenbrook removed from $PREFIX (the data folder is kept)"
  exit 0
fi

[ -n "${BUILD:-}" ] || fail "usage: install-user.sh [--prefix DIR] BUILD | --remove"
[ -f "$BUILD" ] && [ -x "$BUILD" ] || fail "\"$BUILD\" is not a built quenbrook program"
case $PROGRAM in *[\"\`\$\\\|%]*) fail "\"$PREFIX\" has characters a menu entry cannot hold; choose another folder" ;; esac
case $PREFIX in /usr | /usr/*) fail "\"$PREFIX\" belongs to the package manager; install the Debian package there instead" ;; esac

# Every folder is checked before anything is written, so a refused install
# leaves the copy already there as it was.
for dir in "$PROGRAM_DIR" "$(dirname "$LINK")" "$(dirname "$DESKTOP")" "$(dirname "$ICON")"; do
  mkdir -p "$dir" 2>/dev/null && [ -w "$dir" ] ||
    fail "cannot write to \"$dir\": permission denied; choose a folder you own with --prefix"
done

# The new program goes in under a temporary name and is renamed over the old
# one, like the updater does: a running copy keeps its file.
tmp=$(mktemp "$PROGRAM_DIR/.quenbrook.install-XXXXXX")
trap 'rm -f "$tmp"' EXIT
cp "$BUILD" "$tmp" || fail "cannot copy \"$BUILD\" into \"$PROGRAM_DIR\""
chmod 0755 "$tmp"
mv -f "$tmp" "$PROGRAM"
trap - EXIT
ln -sfn "$PROGRAM" "$LINK"
cp "$HERE/icons/quenbrook.svg" "$ICON"
# The menu entry starts this copy, not a packaged one elsewhere on the path.
sed "s|^Exec=.*|Exec=\"$PROGRAM\"|" "$HERE/quenbrook.desktop" >"$DESKTOP"
refresh_menus
echo "install: Quenbrook installed for $(id -un) at $PROGRAM"
