#!/usr/bin/env bash
# Writes the kit's sample code block with kovakit, disassembles it and
# compares the instructions (mnemonic and operands, addresses and bytes left
# out) with the expected listing.
#   disasm_test.sh WINE KOVAKIT.exe OBJDUMP EXPECTED
set -euo pipefail
wine=$1 kovakit=$2 objdump=$3 expected=$(realpath "$4")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
"$wine" "$kovakit" sample-code out.bin
# Lines are "address:<TAB>bytes<TAB>instruction"; a long instruction carries
# its remaining bytes on a line without the instruction field.
"$objdump" -D -b binary -m i386 -M intel out.bin |
  awk -F'\t' 'NF >= 3 && $1 ~ /^ *[0-9a-f]+:$/ { gsub(/ +/, " ", $3); sub(/ $/, "", $3); print $3 }' \
  >actual.txt
# The expected listing may carry notes after ";" and blank lines.
sed -e 's/[[:space:]]*;.*$//' -e '/^$/d' "$expected" >expected.txt
if ! diff -u expected.txt actual.txt; then
  echo "disassembly of the sample code differs from $expected" >&2
  exit 1
fi
echo "sample code: $(wc -l <actual.txt) instructions as expected"
