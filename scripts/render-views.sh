#!/usr/bin/env bash
# Renders every shared component, the Wave in each state and dock and the
# result bubble into PNG files (light, dark and "system" as a desktop without
# a colour scheme shows it; device pixel ratio 1 and 2)
# for review by eye, in the headless desktop.
#   scripts/render-views.sh [BUILD_DIR]     writes BUILD_DIR/renders/*.png
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
out="$build/renders"

cmake --build "$build" --target render_views
rm -rf "$out"
mkdir -p "$out"
# A temporary home, so rendering in dark does not change the user's choice.
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home XDG_CONFIG_HOME=$home/.config XDG_DATA_HOME=$home/.local/share \
    "$root/scripts/headless-desktop.sh" run "$build/Tests/render_views" "$out"
echo "render-views: $(find "$out" -name '*.png' | wc -l) images in $out"
