#!/usr/bin/env bash
# Synthesises the three cue sounds into Resources/sounds/ with sox: short
# 16-bit mono WAV files, small enough to keep in the repository. Run it again
# only to change a cue.
set -euo pipefail

out=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/Resources/sounds
mkdir -p "$out"
common=(-r 22050 -c 1 -b 16)

# Start: a bright, short double-partial ping.
sox -n "${common[@]}" "$out/Tink.wav" synth 0.14 sine 2093 sine 3136 remix 1,2 \
    fade l 0.003 0.14 0.12 gain -n -3
# Stop: a soft, falling pop.
sox -n "${common[@]}" "$out/Pop.wav" synth 0.09 sine 900-320 fade q 0.002 0.09 0.07 gain -n -3
# Cancel: a hollow, lower tone with a fifth above it.
sox -n "${common[@]}" "$out/Bottle.wav" synth 0.28 sine 392 sine 588 remix 1,2 \
    fade q 0.01 0.28 0.2 gain -n -4
ls -l "$out"
