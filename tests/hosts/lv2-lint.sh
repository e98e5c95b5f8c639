#!/usr/bin/env bash
# The LV2 bundle's Turtle files against the LV2 vocabularies (lv2_validate,
# which runs sord_validate over the installed LV2 vocabularies). JUCE's
# generator writes some statements the vocabularies do not allow; those are
# listed below and tolerated. Anything else (a syntax error, a new kind of
# fault) fails the test.
#
# usage: lv2-lint.sh LV2_BUNDLE
source "$(dirname "$0")/lib.sh"

bundle=$1
need lv2_validate sord_validate serdi

# Syntax first: a file that does not parse is a fault of its own, whoever wrote it.
for file in manifest.ttl dsp.ttl ui.ttl presets.ttl; do
    serdi -i turtle -o ntriples "$bundle/$file" >/dev/null 2>"$scratch/syntax.txt" \
        || { cat "$scratch/syntax.txt"; fail "$file is not valid Turtle"; }
done

lv2_validate "$bundle/manifest.ttl" "$bundle/dsp.ttl" "$bundle/ui.ttl" "$bundle/presets.ttl" >"$scratch/lint.txt" 2>&1

# Each fault is reported as four lines: the message, subject, predicate, object.
awk '/^(error|warning):/ { message = $0; getline subject; getline predicate; getline object;
                           gsub(/^ +/, "", predicate); gsub(/^ +/, "", object);
                           print message " | " predicate " | " object }' "$scratch/lint.txt" >"$scratch/faults.txt"

# What JUCE 7.0.5's Turtle writer produces:
#  - each lv2:Parameter carries pg:group, and switches and choices carry
#    lv2:portProperty, both of which the vocabularies allow on ports only;
#  - the plug-in has doap:maintainer and doap:release without being typed doap:Project;
#  - ui.ttl lists among the UI's optional features and extension data some
#    that the vocabularies type as the other kind (sord_validate names no object).
known='port-groups#group \| https://harrowdale.example/plugins/veltrane-v:paramgroup_GRP_
lv2core#portProperty \| http://lv2plug.in/ns/lv2core#(enumeration|toggled)$
usefulinc.com/ns/doap#(maintainer|release) \|
Object not in range <http://lv2plug.in/ns/lv2core#(Feature|ExtensionData)> \| https://harrowdale.example/plugins/veltrane-v:UI \| http://lv2plug.in/ns/lv2core#(optionalFeature|extensionData)$'

grep -Ev "$known" "$scratch/faults.txt" >"$scratch/unknown.txt"
echo "$(wc -l <"$scratch/faults.txt") faults reported, all from JUCE's generator unless listed below"
sed 's/ | .*//' "$scratch/faults.txt" | sort | uniq -c

if grep -q "^error reading" "$scratch/lint.txt" || [ -s "$scratch/unknown.txt" ]; then
    grep "^error reading" "$scratch/lint.txt"
    cat "$scratch/unknown.txt"
    fail "lv2_validate reports faults that are not JUCE's known ones"
fi
echo "PASS: the Turtle files hold only JUCE's known faults"
