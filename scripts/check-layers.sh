#!/usr/bin/env bash
# Fails when a file under src/ includes one of a higher layer, when two
# rooms of one layer include each other's files, or when the engine reaches
# for the console or the dialogs. Layers, lowest first:
#   0 platform   1 store   2 dialog_kit   3 maintenance reference forecast stats
#   4 shell lumi_data print (the programs)
# The engine is the platform without its console, the store and the
# forecast without its dialog: the same lists as CMakeLists.txt's
# LUMI_CONSOLE_SOURCES and LUMI_FORECAST_DIALOG_SOURCES, whose libraries the
# engine's do not link.
# Tests (*_test.cc) may include anything.
set -euo pipefail
cd "$(dirname "$0")/../src"
declare -A rank=([platform]=0 [store]=1 [dialog_kit]=2 [maintenance]=3 [reference]=3
  [forecast]=3 [stats]=3 [shell]=4 [lumi_data]=4 [print]=4)
console='console|terminal|fatal|sink|keys'
forecast_dialog='dialog'
engine="^(platform/|store/|forecast/)"
not_engine="^(platform/($console)|forecast/($forecast_dialog))\\.(h|cc)$"
engine_forbidden="^(dialog_kit|shell|maintenance|reference|lumi_data)/|^platform/($console)\\.h$|^forecast/($forecast_dialog)\\.h$"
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
  if [[ $file =~ $engine && ! $file =~ $not_engine && $inc =~ $engine_forbidden ]]; then
    echo "check-layers: $file includes $inc: the engine runs without console and dialogs" >&2
    bad=1
  fi
done < <(grep -rHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' --include='*.h' --include='*.cc' . |
  sed 's|^\./||' | grep -vE '^[^:]*_test\.cc:')
if ((bad)); then exit 1; fi
echo "check-layers: every include points down"
