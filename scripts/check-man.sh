#!/usr/bin/env bash
# Renders each manual page as a terminal shows it, without fonts, and fails
# when a file name runs together with its variable parts ("genesis_image_Next")
# instead of reading as one word with the parts marked ("genesis_image_<N><ext>").
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
check() {  # page, then the forms that must appear
  local page=$1; shift
  local text
  text=$(MANWIDTH=80 man -l "$page" 2>/dev/null | col -b | tr -s ' \n' '  ')
  for form in "$@"; do
    if ! grep -qF -- "$form" <<< "$text"; then
      echo "$page: \"$form\" does not appear as one word" >&2
      status=1
    fi
  done
  if grep -qE 'image_Next|genesisext|_original\.?ext|block_number_type' <<< "$text"; then
    echo "$page: a file name runs together with its variable parts" >&2
    status=1
  fi
}
check man/nft_extractor.1 'genesis_image_<N><ext>' 'decrypted_image_<N><ext>' 'block_<number>_<type>'
check man/nft_chain_builder.1 'block_0_genesis<ext>' '<block_dir>_original<ext>'
[ $status -eq 0 ] && echo "manual pages: file names read as one word"
exit $status
