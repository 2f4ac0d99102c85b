#!/usr/bin/env bash
# The Debian package as a user gets it: licence and copyright file, dependencies and recommendations, stripped
# binaries, the renderer's manual page, no maintainer scripts, and (where lintian is installed) no lintian
# error or warning.   check-package.sh BUILD_DIR
source "$(dirname "${BASH_SOURCE[0]}")/../common/install-check.sh"
build=$1

package_into_scratch "$build"
grep -qi 'warning' "$scratch/cpack.log" && { cat "$scratch/cpack.log"; fail "cpack warns"; }
debs=("$scratch"/package/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made ${#debs[@]} packages"
deb=${debs[0]}

info=$(dpkg-deb -I "$deb")
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Recommends)" = "zenity | kdialog | yad" ] || fail "Recommends is '$(field Recommends)'"
[ "$(field Suggests)" = "xdg-desktop-portal" ] || fail "Suggests is '$(field Suggests)'"
for lib in libc6 libsndfile1 libcairo2 libx11-6; do
  grep -q "$lib" <<<"$(field Depends)" || fail "Depends lacks $lib: $(field Depends)"
done
for script in preinst postinst prerm postrm triggers; do
  grep -qE "^ +[0-9]+ bytes, +[0-9]+ lines +\*? *$script( |$)" <<<"$info" && fail "the package has a $script"
done

dpkg-deb -x "$deb" "$scratch/root"
copyright=$scratch/root/usr/share/doc/ferrox/copyright
[ -f "$copyright" ] || fail "no /usr/share/doc/ferrox/copyright"
head -1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "the copyright file is not in Debian's machine-readable format"
grep -q '^License: GPL-3+$' "$copyright" || fail "the copyright file names no GPL-3+ licence"
grep -q '/usr/share/common-licenses/GPL-3' "$copyright" || fail "the copyright file does not point at the GPL text"

elves=0
while IFS= read -r f; do
  kind=$(file -b "$f")
  [[ "$kind" == ELF* ]] || continue
  elves=$((elves + 1))
  [[ "$kind" == *", stripped"* ]] || fail "${f#"$scratch/root"} is not stripped: $kind"
done < <(find "$scratch/root" -type f)
[ "$elves" -ge 2 ] || fail "the package holds $elves binaries"
[ -x "$scratch/root/usr/bin/ferrox-render" ] || fail "no /usr/bin/ferrox-render"
[ -f "$scratch/root/usr/share/man/man1/ferrox-render.1.gz" ] || fail "no manual page of ferrox-render"

if command -v lintian >/dev/null; then
  findings=$(lintian "$deb" 2>&1 | grep -E '^[EW]: ' || true)
  [ -z "$findings" ] || fail "lintian: $findings"
else
  echo "lintian is not installed: its checks are skipped"
fi
echo "PASS: the package carries its licence and copyright file and the renderer's manual page, recommends a file dialog, and is stripped and script-free"
