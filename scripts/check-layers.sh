#!/usr/bin/env bash
# Holds the sources to the Layout table of docs/architecture.md: a file may include project headers from its own
# folder and from the paths its row lists under "May use" ("nothing else": its own folder only). A file belongs to the
# row that names it, else to the deepest folder row above it. The source folders are the top-level folders
# with a CMakeLists.txt, tests/ and bench/ excepted; each needs a row. Usage: check-layers.sh [project root]
set -euo pipefail
root="${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)}"
cd "$root"

# One line per row of the Layout section: the path, a tab, the paths it may use (space-separated).
rows="$(awk -F'|' '
  /^## / { inside = ($0 == "## Layout") }
  inside && /^\| `/ {
    key = $2; gsub(/^ +| +$/, "", key)
    if (key !~ /^`[^`]+`$/) next                  # rows naming several folders are not rules
    gsub(/`/, "", key)
    cell = $4; gsub(/^ +| +$/, "", cell)
    if (cell == "—") next                          # not a source folder
    if (cell == "nothing else") { print key "\t"; next }
    if (cell !~ /^`[^`]+`(, `[^`]+`)*$/) { print key "\tUNREADABLE"; next }
    gsub(/`|,/, "", cell)
    print key "\t" cell
  }' docs/architecture.md)"

declare -A may
while IFS=$'\t' read -r key uses; do
  [ -n "$key" ] || continue
  if [ "$uses" = UNREADABLE ]; then
    echo "docs/architecture.md Layout row $key: the May use cell must be \`path/\`, ... or \"nothing else\"" >&2
    exit 1
  fi
  may["$key"]="$uses"
done <<<"$rows"

# The row a path belongs to: its own, else the deepest folder row that contains it.
rowOf() {
  local path="$1"
  [ -n "${may[$path]+set}" ] && { echo "$path"; return; }
  local dir="${path%/*}"
  while [ "$dir" != "$path" ] && [ -n "$dir" ]; do
    [ -n "${may[$dir/]+set}" ] && { echo "$dir/"; return; }
    path="$dir"
    dir="${dir%/*}"
  done
  return 0
}

failures=0
for folder in */; do
  folder="${folder%/}"
  case "$folder" in tests | bench) continue ;; esac
  [ -f "$folder/CMakeLists.txt" ] || continue
  if [ -z "${may[$folder/]+set}" ]; then
    echo "docs/architecture.md Layout: no row for $folder/" >&2
    failures=$((failures + 1))
    continue
  fi
  while IFS= read -r file; do
    owner="$(rowOf "$file")"
    ownFolder="${owner%/}"
    [[ "$owner" == */ ]] || ownFolder="${file%/*}"
    while IFS= read -r included; do
      # Only project paths are ruled: those that begin with a source folder.
      [[ "$included" == */* ]] || continue
      [ -d "${included%%/*}" ] && [ -f "${included%%/*}/CMakeLists.txt" ] || continue
      target="$(rowOf "$included")"
      [ -n "$target" ] || continue
      [ "$target" = "$ownFolder/" ] && [[ "$owner" == */ ]] && continue
      allowed=no
      for use in ${may[$owner]}; do
        [ "$use" = "$target" ] && allowed=yes
      done
      if [ "$allowed" = no ]; then
        echo "$file includes $included: $owner may not use $target (docs/architecture.md, Layout)" >&2
        failures=$((failures + 1))
      fi
    done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/p' "$file")
  done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

if [ "$failures" -gt 0 ]; then
  echo "$failures finding(s) against the Layout table" >&2
  exit 1
fi
echo "every include follows the Layout table (${#may[@]} rows)"
