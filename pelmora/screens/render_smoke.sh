#!/bin/sh
# Renders the design samples into a fresh directory and checks that every
# picture the catalog promises is there and not empty.
set -eu
renderer="$1"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
"$renderer" "$out" --only design-samples
status=0
for state in confirm-dialog hint-card; do
  for variant in light-en light-zh dark-en dark-zh; do
    file="$out/design-samples-$state-$variant.png"
    if [ ! -s "$file" ]; then
      echo "missing or empty: $(basename "$file")"
      status=1
    fi
  done
done
count="$(find "$out" -name '*.png' | wc -l)"
if [ "$count" -ne 8 ]; then
  echo "expected 8 pictures, found $count"
  status=1
fi
exit $status
