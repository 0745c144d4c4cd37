#!/usr/bin/env bash
# Packages an already built CMake folder the Debian way (debhelper):
# quenbrook_<version>_<arch>.deb (the program, its menu entry, icons,
# AppStream data and manual) and quenbrook-tools_<version>_<arch>.deb (the
# self-hosting programs and example systemd units).
#   packaging/build-deb.sh BUILD_DIR OUT_DIR [--lint]
# --lint also runs lintian, desktop-file-validate and appstreamcli on the result.
set -euo pipefail
HERE=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
ROOT=$(dirname "$HERE")

fail() { echo "package: $*" >&2; exit 1; }

[ $# -ge 2 ] || fail "usage: packaging/build-deb.sh BUILD_DIR OUT_DIR [--lint]"
BUILD=$(realpath "$1")
OUT=$2
LINT=${3:-}

# Programs of quenbrook-tools. One the build does not make yet is left out
# with a note; its manual (man/NAME.1) and unit (systemd/NAME.service) go in
# beside it once it exists.
TOOLS=(quenbrook-graph quenbrook-cloud quenbrook-router)
ICON_SIZES=(16 22 24 32 48 64 128 256 512)

settings=$BUILD/generated/build_settings.h
[ -f "$settings" ] || fail "$BUILD is not a configured build folder (no generated/build_settings.h)"
VERSION=$(sed -n 's/.*kVersion = "\([^"]*\)".*/\1/p' "$settings")
[ -n "$VERSION" ] || fail "no version in $settings"
[ -x "$BUILD/src/quenbrook" ] || fail "$BUILD/src/quenbrook is not built"

WORK=$BUILD/deb
SRC=$WORK/quenbrook-$VERSION
rm -rf "$WORK"
mkdir -p "$SRC/stage" "$OUT"
cp -r "$HERE/debian" "$SRC/debian"

# The release date is the commit's, so the same commit packages the same way.
EPOCH=$(git -C "$ROOT" log -1 --format=%ct 2>/dev/null || date +%s)
DATE_R=$(date -u -R -d "@$EPOCH")
DATE_ISO=$(date -u +%F -d "@$EPOCH")
cat >"$SRC/debian/changelog" <<CHANGELOG
quenbrook ($VERSION) unstable; urgency=medium

  * Quenbrook $VERSION.

 -- Quenbrook maintainers <maintainers@quenbrook.org>  $DATE_R
CHANGELOG

fill() { sed -e "s/@VERSION@/$VERSION/g" -e "s/@DATE@/$DATE_ISO/g" "$1" >"$2"; }

app=$SRC/stage/quenbrook/usr
install -D -m 0755 "$BUILD/src/quenbrook" "$app/bin/quenbrook"
install -D -m 0644 "$HERE/quenbrook.desktop" "$app/share/applications/quenbrook.desktop"
install -D -m 0644 "$HERE/icons/quenbrook.svg" "$app/share/icons/hicolor/scalable/apps/quenbrook.svg"
for size in "${ICON_SIZES[@]}"; do
  dir=$app/share/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$HERE/icons/quenbrook.svg" -o "$dir/quenbrook.png"
done
mkdir -p "$app/share/metainfo" "$SRC/stage/man" "$SRC/stage/man-tools" "$SRC/stage/examples"
fill "$HERE/org.quenbrook.desktop.metainfo.xml" "$app/share/metainfo/org.quenbrook.desktop.metainfo.xml"
fill "$HERE/man/quenbrook.1" "$SRC/stage/man/quenbrook.1"

tools=$SRC/stage/quenbrook-tools/usr
for tool in "${TOOLS[@]}"; do
  built=$(find "$BUILD" -path "$WORK" -prune -o -type f -name "$tool" -perm -u+x -print -quit)
  if [ -z "$built" ]; then
    echo "package: $tool is not built; quenbrook-tools goes without it" >&2
    continue
  fi
  install -D -m 0755 "$built" "$tools/bin/$tool"
  [ -f "$HERE/man/$tool.1" ] || fail "$tool has no manual page (packaging/man/$tool.1)"
  fill "$HERE/man/$tool.1" "$SRC/stage/man-tools/$tool.1"
  if [ -f "$HERE/systemd/$tool.service" ]; then cp "$HERE/systemd/$tool.service" "$SRC/stage/examples/"; fi
done
install -d "$tools/share/quenbrook-tools/migrations"
install -m 0644 "$ROOT"/cloud/migrations/*.sql "$tools/share/quenbrook-tools/migrations/"

(cd "$SRC" && dpkg-buildpackage -b -us -uc -d) >"$WORK/build.log" 2>&1 ||
  fail "dpkg-buildpackage failed; see $WORK/build.log: $(tail -5 "$WORK/build.log")"

arch=$(dpkg-architecture -qDEB_HOST_ARCH)
debs=("$WORK/quenbrook_${VERSION}_$arch.deb" "$WORK/quenbrook-tools_${VERSION}_$arch.deb")
mv "${debs[@]}" "$OUT/"

if [ "$LINT" = --lint ]; then
  desktop-file-validate "$app/share/applications/quenbrook.desktop"
  appstreamcli validate --no-net "$app/share/metainfo/org.quenbrook.desktop.metainfo.xml"
  lintian --fail-on error "$OUT/quenbrook_${VERSION}_$arch.deb" \
    "$OUT/quenbrook-tools_${VERSION}_$arch.deb"
fi
for deb in "${debs[@]}"; do echo "$OUT/$(basename "$deb")"; done
