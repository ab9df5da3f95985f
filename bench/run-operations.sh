#!/usr/bin/env bash
# Times a full write cycle and a full read of a 16 MiB 25-series chip: ours on the simulated
# programmer (the command-line tool, latency model off) against flashrom's dummy programmer
# emulating the same chip, on the same image, in one run. Ours both as one command per job, as
# flashrom's (`write FILE`: the chip's device found, the file loaded, erase, blank check, program
# and verify; `read FILE`: the chip read and saved), and as the run of an image loaded before.
# Also prints the USB transfers per MiB.
#   bench/run-operations.sh [BUILD_DIR]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$here/build}"
cli="$build/bin/torq-spi-cli"
command -v flashrom >/dev/null || { echo "flashrom is missing (apt-get install flashrom)"; exit 1; }
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
cp -r "$here/data/." "$work/home/"
head -c $((16 * 1024 * 1024)) /dev/urandom > "$work/image.bin"

seconds() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1; e=$(date +%s.%N); echo "$e - $s" | bc -l; }

sim="--simulate W25Q128FV,file=$work/chip.bin"
# One command per job, from a home where no device is selected yet.
oneshot_write=$(seconds "$cli" --home "$work/home" $sim write "$work/image.bin")
oneshot_read=$(seconds "$cli" --home "$work/home" $sim read "$work/oneshot-read.bin")
cmp -s "$work/oneshot-read.bin" "$work/image.bin" || { echo "our read FILE differs from the image"; exit 1; }
rm -f "$work/chip.bin"
"$cli" --home "$work/home" select Winbond W25Q128FV >/dev/null
"$cli" --home "$work/home" load "$work/image.bin" --format bin --yes >/dev/null
ours_write=$(seconds "$cli" --home "$work/home" $sim run erase,blank,program,verify)
ours_read=$(seconds "$cli" --home "$work/home" $sim read)
cmp -s "$work/home/output.tmp" "$work/image.bin" || { echo "our read-back differs from the image"; exit 1; }

# flashrom's emulated chip starts erased, as ours does.
head -c $((16 * 1024 * 1024)) /dev/zero | tr '\0' '\377' > "$work/flashrom-chip.bin"
fr="flashrom -p dummy:emulate=W25Q128FV,image=$work/flashrom-chip.bin"
theirs_write=$(seconds $fr -w "$work/image.bin")
theirs_read=$(seconds $fr -r "$work/flashrom-read.bin")
cmp -s "$work/flashrom-read.bin" "$work/image.bin" || { echo "flashrom's read-back differs"; exit 1; }

row() { printf '%-38s %10.3f %10.3f %8.2f\n' "$1" "$2" "$3" "$(echo "$2 / $3" | bc -l)"; }
printf '%-38s %10s %10s %8s\n' "16 MiB W25Q128FV" "ours (s)" "flashrom" "ratio"
row "write FILE (detect, load, write cycle)" "$oneshot_write" "$theirs_write"
row "run erase,blank,program,verify" "$ours_write" "$theirs_write"
row "read FILE (read and save)" "$oneshot_read" "$theirs_read"
row "read (into the buffer)" "$ours_read" "$theirs_read"
echo
"$build/bin/torq-operations-bench" "$here/data"
