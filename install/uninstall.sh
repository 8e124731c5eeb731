#!/bin/sh
# Removes an installation of ZELMORANT-ZAV made by its installer or by
# `cmake --install`: every file its manifest lists, then the manifest, this
# script and the emptied share/zelmorant-zav/ and share/doc/zelmorant-zav/.
# Other directories stay. The desktop's MIME and application caches are
# refreshed in each data directory that lost a MIME type or a desktop entry.
# (The Debian package is removed with apt instead.)
set -u
here=$(cd "$(dirname "$0")" && pwd)
manifest="$here/install_manifest.txt"
if [ ! -f "$manifest" ]; then
  echo "uninstall: no manifest at $manifest" >&2
  exit 1
fi
share=$(dirname "$here")
refresh=""
status=0
while IFS= read -r file || [ -n "$file" ]; do
  [ -n "$file" ] || continue
  if [ -e "$file" ] || [ -L "$file" ]; then
    rm -f -- "$file" || status=1
  fi
  case "$file" in
    */mime/packages/*) refresh="$refresh
${file%/mime/packages/*}" ;;
    */applications/*.desktop) refresh="$refresh
${file%/applications/*}" ;;
  esac
done < "$manifest"
rm -f -- "$manifest" "$here/uninstall.sh"
for dir in "$here/fonts" "$here" "$share/doc/zelmorant-zav"; do
  [ -d "$dir" ] && rmdir -- "$dir" 2>/dev/null
done
list=$(mktemp) || exit 1
printf '%s\n' "$refresh" | sort -u > "$list"
while IFS= read -r data; do
  [ -n "$data" ] || continue
  if [ -d "$data/mime" ] && command -v update-mime-database >/dev/null 2>&1; then
    update-mime-database "$data/mime" >/dev/null 2>&1 || status=1
  fi
  if [ -d "$data/applications" ] && command -v update-desktop-database >/dev/null 2>&1; then
    update-desktop-database -q "$data/applications" >/dev/null 2>&1 || status=1
  fi
done < "$list"
rm -f -- "$list"
exit $status
