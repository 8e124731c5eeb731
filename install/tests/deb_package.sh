#!/bin/sh
# The Debian package made by cpack from this build: its fields, what it
# holds (and does not), and its desktop entry.
set -eu
build=$1
command -v dpkg-deb >/dev/null 2>&1 || { echo "skipped: dpkg-deb is not installed"; exit 77; }
command -v dpkg-shlibdeps >/dev/null 2>&1 || { echo "skipped: dpkg-shlibdeps (dpkg-dev) is not installed"; exit 77; }
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$t" >"$t/cpack.log" 2>&1 || { cat "$t/cpack.log"; fail cpack; }
deb="$t/zelmorant-zav_2.1.1_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $deb: $(ls -R "$t")"
[ "$(dpkg-deb -f "$deb" Version)" = 2.1.1 ] || fail "version"
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6widgets6 qt6-qpa-plugins fonts-liberation; do
  echo "$depends" | grep -q "$d" || fail "Depends lacks $d: $depends"
done
dpkg-deb -c "$deb" | awk '{print $NF}' > "$t/contents"
for f in ./usr/bin/zelmorant-zav ./usr/share/applications/zelmorant-zav.desktop \
         ./usr/share/mime/packages/zelmorant-zav.xml \
         ./usr/share/icons/hicolor/48x48/apps/zelmorant-zav.png \
         ./usr/share/icons/hicolor/48x48/mimetypes/application-x-zelmorant-zav.png \
         ./usr/share/doc/zelmorant-zav/copyright; do
  grep -qx "$f" "$t/contents" || fail "missing $f"
done
if grep -E '\.ttf$|zelmorant-zav-install|install_manifest|uninstall\.sh|mime\.cache|mimeinfo\.cache' "$t/contents"; then
  fail "holds what it must not"
fi
dpkg-deb -x "$deb" "$t/root"
entry="$t/root/usr/share/applications/zelmorant-zav.desktop"
grep -qx 'Exec=/usr/bin/zelmorant-zav %F' "$entry" || fail "Exec: $(grep Exec= "$entry")"
if command -v desktop-file-validate >/dev/null 2>&1; then
  out=$(desktop-file-validate "$entry" 2>&1) || true
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi
echo "debian package: ok"
