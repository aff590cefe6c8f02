#!/bin/sh
# Fails unless the module given names each of the blur library's five calls among the symbols it needs, and
# does not name our sixth, OstrabelSetStretchRunner, there at all: neither bound nor weak.
module=$1
names=$(nm -D --undefined-only "$module") || { echo "nm cannot read $module"; exit 1; }
for call in CreateIrisPipelineOBJ DeletePipelineCtx CreateOstrabelImageCacheGL OstrabelGL OstrabelDisposeBlurCacheGL; do
    printf '%s\n' "$names" | grep -qw "$call" || { echo "$module does not name $call"; exit 1; }
done
if printf '%s\n' "$names" | grep -w OstrabelSetStretchRunner; then
    echo "$module names OstrabelSetStretchRunner"
    exit 1
fi
