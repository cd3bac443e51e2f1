#!/usr/bin/env bash
# Fails when a file in src/ includes a header from a room on its own layer
# or above it. The layers are the table under "### Layers" in README.md:
# each row a layer number and the rooms (folders of src/; `top` for the
# drivers in src/ itself) on it. A room may include only itself and the
# rooms on lower layers.
set -euo pipefail
cd "$(dirname "$0")/.."

declare -A layer
while IFS='|' read -r _ number rooms _; do
  number=${number// /}
  [[ $number =~ ^[0-9]+$ ]] || continue
  for room in $(tr -d '`,' <<< "$rooms" | grep -oE '[a-z_]+'); do layer[$room]=$number; done
done < <(sed -n '/^### Layers/,/^#/p' README.md)
[ ${#layer[@]} -gt 0 ] || { echo "README.md has no table under '### Layers'" >&2; exit 1; }

status=0
while IFS= read -r file; do
  dir=$(dirname "${file#src/}")
  room=$([ "$dir" = . ] && echo top || echo "${dir%%/*}")
  [ -n "${layer[$room]:-}" ] || { echo "$file: its room '$room' has no layer in README.md" >&2; status=1; continue; }
  while IFS= read -r target; do
    [ "$target" = "$room" ] && continue
    if [ -z "${layer[$target]:-}" ] || [ "${layer[$target]}" -ge "${layer[$room]}" ]; then
      echo "$file includes from $target (layer ${layer[$target]:-none}), not below $room (layer ${layer[$room]})" >&2
      status=1
    fi
  done < <(grep -oE '^#include "[a-z_]+/' "$file" | sed -E 's/#include "//; s|/$||' | sort -u)
done < <(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | sort)
[ $status -eq 0 ] && echo "layers: every include points down ($(find src -name '*.cpp' -o -name '*.h' -o -name '*.inc' | wc -l) files)"
exit $status
