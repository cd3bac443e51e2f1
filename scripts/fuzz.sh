#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for SECONDS (default
# 30) from its seed corpus under fuzz/corpus/, with its dictionary where there
# is one. New inputs go to a scratch corpus, not the committed one. Fails if
# any target finds a crash; the input that did it is left in build/fuzz/findings/.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-30}

scripts/install-deps.sh test
# Crash traces name functions and lines.
export ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-16/bin/llvm-symbolizer
CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNFT_FUZZ=ON -DNFT_BUILD_TESTS=OFF -DNFT_BUILD_BENCH=OFF > /dev/null
cmake --build build/fuzz

mkdir -p build/fuzz/findings
status=0
passed=0
failed=0
for target in block_name chain_manifest decrypt_and_digest description_search exif_description flag_parser isobmff_exif key_chain md5_lanes par2_reader unread_digits whole_run xmp_embed; do
  scratch=build/fuzz/corpus/$target
  mkdir -p "$scratch"
  dict=()
  [ -f "fuzz/dict/$target.dict" ] && dict=(-dict="fuzz/dict/$target.dict")
  echo "== fuzz_$target for ${seconds}s"
  log=build/fuzz/$target.log
  if build/fuzz/fuzz/fuzz_$target "$scratch" "fuzz/corpus/$target" "${dict[@]}" \
      -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="build/fuzz/findings/$target-" > "$log" 2>&1; then
    grep -E '^(#[0-9]+ +DONE|stat::number_of_executed_units|stat::peak_rss_mb)' "$log" || true
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    tail -n 40 "$log" >&2
    echo "fuzz_$target found a failing input: build/fuzz/findings/" >&2
    status=1
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
