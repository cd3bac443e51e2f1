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

# Sets `room` to the room of a folder of src/ (`.` for src/ itself): the
# deepest folder on its path that the table names; the folder itself when
# none is named.
room_of() {
  room=$1
  [ "$room" = . ] && { room=top; return; }
  while [ -z "${layer[$room]:-}" ] && [[ $room == */* ]]; do room=${room%/*}; done
  [ -n "${layer[$room]:-}" ] || room=$1
}

status=0
while IFS= read -r file; do
  room_of "$(dirname "${file#src/}")"
  own=$room
  [ -n "${layer[$own]:-}" ] || { echo "$file: its room '$own' has no layer in README.md" >&2; status=1; continue; }
  while IFS= read -r folder; do
    room_of "$folder"
    [ "$room" = "$own" ] && continue
    if [ -z "${layer[$room]:-}" ] || [ "${layer[$room]}" -ge "${layer[$own]}" ]; then
      echo "$file includes from $room (layer ${layer[$room]:-none}), not below $own (layer ${layer[$own]})" >&2
      status=1
    fi
  done < <(grep -oE '^#include "[a-z0-9_/]+/' "$file" | sed -E 's/#include "//; s|/$||' | sort -u)
done < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sort)
[ $status -eq 0 ] && echo "layers: every include points down ($(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | wc -l) files)"
exit $status
