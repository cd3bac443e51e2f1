#!/usr/bin/env bash
# Runs the bash completion of both programs (packaging/bash-completion/) as
# bash runs it on a Tab, over a table of command lines, and fails on any
# reply that differs from the table's.
set -uo pipefail
cd "$(dirname "$0")/.."
completions=$PWD/packaging/bash-completion
source "$completions/nft_extractor"
source "$completions/nft_chain_builder"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
mkdir chain chairs
touch 'photo one.jpg' pic.png chain/block_0_genesis.jpg

status=0
# The words of a command line, the last one being completed; "=" stands
# alone, as bash splits "--output=DIR". Then "->" and the replies, sorted.
expect() {
  local words=() replies=()
  while [ "$1" != '->' ]; do words+=("$1"); shift; done
  shift
  replies=("$@")
  COMP_WORDS=("${words[@]}")
  COMP_CWORD=$((${#words[@]} - 1))
  COMPREPLY=()
  "_${words[0]}" 2> /dev/null
  local got want
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | paste -sd'|')
  want=$(printf '%s\n' "${replies[@]}" | sort | paste -sd'|')
  if [ "$got" != "$want" ]; then
    echo "${words[*]}: completed as [$got], not [$want]" >&2
    status=1
  fi
}

all_extractor=(-o --original -b --blockchain -e --output -v --verbose -h --help --repair)
expect nft_extractor - '->' "${all_extractor[@]}" --version
expect nft_extractor -v --v '->' --verbose
expect nft_extractor --re '->' --repair
expect nft_extractor -o p '->' 'photo one.jpg' pic.png
expect nft_extractor -original ph '->' 'photo one.jpg'
expect nft_extractor -b cha '->' chain chairs
expect nft_extractor -o pic.png -e '' '->' chain chairs
expect nft_extractor --output = cha '->' chain chairs
expect nft_extractor --output = '->' chain chairs
expect nft_extractor -e chain/ '->'
expect nft_extractor -v '' '->' "${all_extractor[@]}"

expect nft_chain_builder --re '->' --recovery --replace-captions
expect nft_chain_builder --n '->' --new-key-despite-digits
expect nft_chain_builder --recovery '' '->' none
expect nft_chain_builder --recovery = n '->' none
expect nft_chain_builder -o p '->' 'photo one.jpg' pic.png
expect nft_chain_builder -b ch '->' chain chairs
expect nft_chain_builder --describe --recovery = 5% -o pic.png -b chain - '->' -o --original -b --blockchain \
  --describe --replace-captions --new-key-despite-digits --recovery -h --help --version
expect nft_chain_builder -o pic.png -b chain p '->' 'photo one.jpg' pic.png
expect nft_chain_builder -o pic.png -b chain pic.png '' '->' chain chairs 'photo one.jpg' pic.png
# After the first image, a word with a dash is an image too.
expect nft_chain_builder -o pic.png -b chain pic.png --d '->'
expect nft_chain_builder -- - '->'

[ $status -eq 0 ] && echo "bash completion: every command line completes as the table says"
exit $status
