#!/usr/bin/env bash
# Fails when a file under src/ includes one of a higher layer, when two
# rooms of one layer include each other's files, or when the forecast
# engine reaches for the console or the dialogs. Layers, lowest first:
#   0 platform   1 store   2 dialog_kit   3 maintenance reference forecast stats
#   4 shell lumi_data print (the programs)
# Tests (*_test.cc) may include anything.
set -euo pipefail
cd "$(dirname "$0")/../src"
declare -A rank=([platform]=0 [store]=1 [dialog_kit]=2 [maintenance]=3 [reference]=3
  [forecast]=3 [stats]=3 [shell]=4 [lumi_data]=4 [print]=4)
# The forecast engine: every file of forecast/ but its dialog.
engine_forbidden='^(dialog_kit|shell|maintenance|reference|lumi_data)/|^platform/(console|terminal|sink)\.h$|^forecast/dialog\.h$'
bad=0
while IFS= read -r line; do
  file=${line%%:*}
  inc=${line#*\"}
  inc=${inc%\"*}
  from=${file%%/*}
  to=${inc%%/*}
  for room in "$from" "$to"; do
    if [[ -z ${rank[$room]+x} ]]; then
      echo "check-layers: $file: folder '$room' has no layer; add it to scripts/check-layers.sh" >&2
      bad=1
      continue 2
    fi
  done
  if [[ $from != "$to" ]] && ((rank[$to] >= rank[$from])); then
    echo "check-layers: $file includes $inc: '$to' is not below '$from'" >&2
    bad=1
  fi
  if [[ $from == forecast && $file != forecast/dialog.* && $inc =~ $engine_forbidden ]]; then
    echo "check-layers: $file includes $inc: the forecast engine runs without console and dialogs" >&2
    bad=1
  fi
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cc' . |
  sed 's|^\./||' | grep -vE '^[^:]*_test\.cc:')
if ((bad)); then exit 1; fi
echo "check-layers: every include points down"
