#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it with dpkg -x into a throw-away root
# and runs zvmrun from there on a small macro.
# usage: test_package.sh BUILD_DIR
set -euo pipefail
build=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$tmp/out" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log" >&2; fail "cpack"; }
debs=("$tmp"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one package, got: ${debs[*]}"
deb=${debs[0]}
version=$(dpkg-deb -f "$deb" Version)
arch=$(dpkg --print-architecture)
[ "$(basename "$deb")" = "ziven_${version}_${arch}.deb" ] || fail "package name $(basename "$deb")"
[ "$(dpkg-deb -f "$deb" Package)" = ziven ] || fail "package field"
# Computed by dpkg-shlibdeps, plus the libraries opened on first use.
depends=$(dpkg-deb -f "$deb" Depends)
for d in libqt6core6 libqt6widgets6 libc6 libcurl4 libssl3; do
  grep -qw "$d" <<<"$depends" || fail "Depends lacks $d: $depends"
done

root=$tmp/root
dpkg -x "$deb" "$root"
for f in usr/bin/ziven usr/bin/zvmrun; do
  [ -x "$root/$f" ] || fail "$f missing"
done
for f in usr/share/applications/ziven.desktop usr/share/icons/hicolor/scalable/apps/ziven.svg \
         usr/share/icons/hicolor/256x256/apps/ziven.png usr/share/icons/hicolor/64x64/apps/ziven.png; do
  [ -s "$root/$f" ] || fail "$f missing"
done
zcat "$root/usr/share/man/man1/zvmrun.1.gz" | grep -q '^\.TH ZVMRUN 1' || fail "zvmrun man page"
zcat "$root/usr/share/man/man1/ziven.1.gz" | grep -q '^\.TH ZIVEN 1' || fail "ziven man page"
# Nothing of the build tree is referenced, and every library resolves on this system.
for exe in "$root"/usr/bin/* "$root"/usr/lib/ziven/*; do
  [ -f "$exe" ] || continue
  if readelf -d "$exe" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then fail "$exe points into the build tree"; fi
  if ldd "$exe" | grep -q 'not found'; then ldd "$exe" >&2; fail "$exe has unresolved libraries"; fi
done

# zvmrun from the unpacked root: a macro with a parameter, and one that does not compile.
export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share
mkdir -p "$HOME"
cat >"$tmp/hallo.zvm" <<'MACRO'
var
  S: string;
begin
  S := 'Grüße, ' + ParamStr(1);
  WriteLn(S + ' ' + IntToStr(ParamCount * 21));
end.
MACRO
out=$("$root/usr/bin/zvmrun" "$tmp/hallo.zvm" Welt 2>"$tmp/err") || fail "zvmrun exit $?: $(cat "$tmp/err")"
[ "$out" = "Grüße, Welt 21" ] || fail "zvmrun printed '$out'"
printf 'begin\n  WriteLn(Unbekannt);\nend.\n' >"$tmp/bad.zvm"
rc=0
"$root/usr/bin/zvmrun" "$tmp/bad.zvm" >"$tmp/bad.out" 2>&1 || rc=$?
[ "$rc" -eq 1 ] || fail "a macro that does not compile ended with $rc"
echo "ok: $(basename "$deb")"
