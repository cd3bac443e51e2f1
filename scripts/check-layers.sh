#!/usr/bin/env bash
# Fails when a file in src/ includes a header from a room on its own layer
# or above it. The layers are the table under "### Layers" in README.md:
# each row a layer number and the rooms on it. A room is a folder of src/
# (`image/containers` as well as `chain`; `top` for the drivers in src/
# itself), and a file belongs to the deepest room that holds it. A room may
# include only itself and the rooms on lower layers.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer
while IFS='|' read -r _ number rooms _; do
  number=${number// /}
  [[ $number =~ ^[0-9]+$ ]] || continue
  for room in $(tr -d '`,' <<< "$rooms" | grep -oE '[a-z0-9_/]+'); do layer[$room]=$number; done
done < <(sed -n '/^### Layers/,/^#/p' README.md)
[ ${#layer[@]} -gt 0 ] || { echo "README.md has no table under '### Layers'" >&2; exit 1; }

# The room of a folder of src/ (`.` for src/ itself): the deepest folder on
# its path that the table names; the folder itself when none is named.
room_of() {
  local dir=$1
  [ "$dir" = . ] && { echo top; return; }
  while :; do
    [ -n "${layer[$dir]:-}" ] && { echo "$dir"; return; }
    [[ $dir == */* ]] || break
    dir=${dir%/*}
  done
  echo "$1"
}

status=0
while IFS= read -r file; do
  room=$(room_of "$(dirname "${file#src/}")")
  [ -n "${layer[$room]:-}" ] || { echo "$file: its room '$room' has no layer in README.md" >&2; status=1; continue; }
  while IFS= read -r folder; do
    target=$(room_of "$folder")
    [ "$target" = "$room" ] && continue
    if [ -z "${layer[$target]:-}" ] || [ "${layer[$target]}" -ge "${layer[$room]}" ]; then
      echo "$file includes from $target (layer ${layer[$target]:-none}), not below $room (layer ${layer[$room]})" >&2
      status=1
    fi
  done < <(grep -oE '^#include "[a-z0-9_/]+/' "$file" | sed -E 's/#include "//; s|/$||' | sort -u)
done < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sort)
[ $status -eq 0 ] && echo "layers: every include points down ($(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | wc -l) files)"
exit $status
