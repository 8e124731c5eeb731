#!/bin/sh
# `cmake --install` of the build into ~/.local of a temporary home, as a
# desktop then sees it: the entry validates, model files have the product's
# MIME type and open in the installed editor through the entry, and
# uninstall.sh takes everything back. HOME and the XDG directories are the
# test's own, so the machine's registrations do not count.
set -eu
build=$1
t=$(mktemp -d)
trap 'rm -rf "$t"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in gio update-mime-database; do
  command -v $tool >/dev/null 2>&1 || { echo "skipped: $tool is not installed"; exit 77; }
done
export HOME="$t/home" XDG_DATA_HOME="$t/home/.local/share" XDG_CONFIG_HOME="$t/home/.config"
export XDG_DATA_DIRS="$t/none"
mkdir -p "$HOME" "$t/none"
prefix="$HOME/.local"
cmake --install "$build" --prefix "$prefix" >"$t/install.log" 2>&1 || { cat "$t/install.log"; fail "cmake --install"; }

entry="$prefix/share/applications/zelmorant-zav.desktop"
[ -x "$prefix/bin/zelmorant-zav" ] || fail "no program"
[ "$(ls "$prefix/share/zelmorant-zav/fonts" | grep -c '\.ttf$')" = 12 ] || fail "fonts"
grep -qx "Exec=$prefix/bin/zelmorant-zav %F" "$entry" || fail "Exec: $(grep Exec= "$entry")"
if command -v desktop-file-validate >/dev/null 2>&1; then
  out=$(desktop-file-validate "$entry" 2>&1) || true
  [ -z "$out" ] || fail "desktop-file-validate: $out"
fi

type_of() { gio info -a standard::content-type "$1" | sed -n 's/^ *standard::content-type: //p'; }
# A model file's first sections, as the editor writes them.
model_head() {
  printf '\007VERSION\000\000\000\000\003ZAV\000\000\000\000\005MODEL\000\000\000' > "$1"
}
echo "not a model" > "$t/a.ZAV"
model_head "$t/model-without-extension"
: > "$t/b.ZOK"
: > "$t/c.ZIH"
[ "$(type_of "$t/a.ZAV")" = application/x-zelmorant-zav ] || fail "a.ZAV is $(type_of "$t/a.ZAV")"
[ "$(type_of "$t/model-without-extension")" = application/x-zelmorant-zav ] ||
  fail "the model file is $(type_of "$t/model-without-extension")"
for f in b.ZOK c.ZIH; do
  [ "$(type_of "$t/$f")" != application/x-zelmorant-zav ] || fail "$f"
done
gio mime application/x-zelmorant-zav | grep -q 'Default application.*zelmorant-zav.desktop' ||
  fail "default: $(gio mime application/x-zelmorant-zav)"

# The entry starts the installed editor on a model file (unattended: it
# saves what it shows and closes).
ZAV_TEST_MODE=1 ZAV_SMOKE_PNG="$t/smoke.png" ASAN_OPTIONS=detect_leaks=0 \
  gio launch "$entry" "$t/a.ZAV" >/dev/null 2>&1 || fail "gio launch"
i=0
while [ ! -s "$t/smoke.png" ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i + 1)); done
[ -s "$t/smoke.png" ] || fail "the editor did not start"

# Removal: every listed file goes, an unrelated file stays, the type is
# unknown again.
echo mine > "$prefix/share/unrelated"
manifest="$prefix/share/zelmorant-zav/install_manifest.txt"
cp "$manifest" "$t/manifest"
sh "$prefix/share/zelmorant-zav/uninstall.sh" || fail "uninstall.sh"
while IFS= read -r f; do
  [ ! -e "$f" ] || fail "left: $f"
done < "$t/manifest"
[ ! -e "$prefix/share/zelmorant-zav" ] || fail "share/zelmorant-zav stays"
[ ! -e "$prefix/share/doc/zelmorant-zav" ] || fail "share/doc/zelmorant-zav stays"
[ -f "$prefix/share/unrelated" ] || fail "an unrelated file went"
[ "$(type_of "$t/a.ZAV")" != application/x-zelmorant-zav ] || fail "the type is still known"
echo "prefix install and removal: ok"
