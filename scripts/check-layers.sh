#!/usr/bin/env bash
# Fails when an include in Sources/ runs upward: a file may include only from
# its own top folder and the folders before it in this order (ARCHITECTURE.md):
#   stores, platform, engine, windows, app
# A top folder missing from the order fails too, so a new one gets its place.
# The Linux implementations in platform/linux are included only there and in
# app, which hands them to the seams.
#   scripts/check-layers.sh [SOURCES_DIR]
set -euo pipefail
export LC_ALL=C

sources=${1:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/Sources}
layers=(stores platform engine windows app)

rank() {
    local i
    for i in "${!layers[@]}"; do
        if [[ ${layers[i]} == "$1" ]]; then
            echo "$i"
            return
        fi
    done
    echo -1
}

if [[ ! -d $sources ]]; then
    echo "check-layers: no folder $sources" >&2
    exit 2
fi

bad=0
while IFS= read -r -d '' file; do
    relative=${file#"$sources"/}
    from=${relative%%/*}
    from_rank=$(rank "$from")
    if ((from_rank < 0)); then
        echo "check-layers: $relative: the folder $from has no place in the layer order" >&2
        bad=$((bad + 1))
        continue
    fi
    line_number=0
    while IFS= read -r line; do
        line_number=$((line_number + 1))
        [[ $line =~ ^[[:space:]]*#[[:space:]]*include[[:space:]]*\"([^\"]+)\" ]] || continue
        included=${BASH_REMATCH[1]}
        # Without a folder it is beside the file (a moc output, a neighbour).
        [[ $included == */* ]] || continue
        if [[ $included == platform/linux/* && $relative != platform/linux/* && $from != app ]]; then
            echo "check-layers: $relative:$line_number includes \"$included\": only platform/linux and app may include platform/linux" >&2
            bad=$((bad + 1))
            continue
        fi
        to=${included%%/*}
        to_rank=$(rank "$to")
        ((to_rank >= 0)) || continue # not one of ours (a library's header)
        if ((to_rank > from_rank)); then
            echo "check-layers: $relative:$line_number includes \"$included\": $from must not look up to $to" >&2
            bad=$((bad + 1))
        fi
    done <"$file"
done < <(find "$sources" -type f \( -name '*.cpp' -o -name '*.h' \) -print0 | sort -z)

if ((bad > 0)); then
    echo "check-layers: $bad fault(s); the order is ${layers[*]}" >&2
    exit 1
fi
echo "check-layers: every include runs downward (${layers[*]})"
