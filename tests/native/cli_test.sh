#!/bin/sh
# mksetup and setupinfo as commands: exit codes and the example description.
set -u
MKSETUP=$1 SETUPINFO=$2 SRC=$3 OUT=$4
rm -rf "$OUT" && mkdir -p "$OUT" || exit 1
fail() { echo "FAIL: $*"; exit 1; }
head -c 3000 /dev/urandom > "$OUT/runtime.exe"

"$MKSETUP" "$SRC/examples/demo.json" -o "$OUT/demo.exe" --runtime "$OUT/runtime.exe" || fail "demo does not build"
"$SETUPINFO" "$OUT/demo.exe" > "$OUT/demo.txt"; [ $? -eq 0 ] || fail "demo does not check"
grep -q "crc: ok" "$OUT/demo.txt" || fail "no crc line"
"$SETUPINFO" "$OUT/demo.exe" --json > "$OUT/demo.json" || fail "json"
"$SETUPINFO" "$OUT/demo.exe" --code --extract "$OUT/items" > /dev/null || fail "extract"
cmp -s "$OUT/items/item_0.bin" "$SRC/README.md" || fail "extracted item differs from README.md"
[ -s "$OUT/items/header.bin" ] || fail "no header.bin"

# Damage: truncated file and a flipped byte are reported with exit code 2.
head -c 4000 "$OUT/demo.exe" > "$OUT/cut.exe"
"$SETUPINFO" "$OUT/cut.exe" > "$OUT/cut.txt"; [ $? -eq 2 ] || fail "truncated setup not reported"
cp "$OUT/demo.exe" "$OUT/flip.exe"
printf 'X' | dd of="$OUT/flip.exe" bs=1 seek=3500 conv=notrunc 2>/dev/null
"$SETUPINFO" "$OUT/flip.exe" > "$OUT/flip.txt"; [ $? -eq 2 ] || fail "flipped byte not reported"
grep -q "MISMATCH" "$OUT/flip.txt" || fail "no mismatch line"

# A bad description: exit code 1 and a message naming the place.
printf '{"languages": [{"id": 1}], "code": [["OP_JUMP", "nowhere"]]}' > "$OUT/bad.json"
"$MKSETUP" "$OUT/bad.json" -o "$OUT/bad.exe" --runtime "$OUT/runtime.exe" 2> "$OUT/bad.err"
[ $? -eq 1 ] || fail "bad description accepted"
grep -q 'bad.json: code\[0\] param 0: unknown label "nowhere"' "$OUT/bad.err" || fail "message: $(cat "$OUT/bad.err")"
[ ! -e "$OUT/bad.exe" ] || fail "output written for a bad description"

# An unquoted program path with spaces: built, with a warning naming the place.
printf '{"languages": [{"id": 1}], "code": [["OP_EXEC", "C:\\\\p\\\\My Apps\\\\tool.exe", 0, 1], ["OP_EXEC", "\\"C:\\\\p\\\\My Apps\\\\tool.exe\\"", 0, 1]]}' > "$OUT/spaces.json"
"$MKSETUP" "$OUT/spaces.json" -o "$OUT/spaces.exe" --runtime "$OUT/runtime.exe" --quiet 2> "$OUT/spaces.err"
[ $? -eq 0 ] && [ -s "$OUT/spaces.exe" ] || fail "unquoted program path: not built"
grep -q 'spaces.json: code\[0\]: warning: the program path holds spaces and is not quoted' "$OUT/spaces.err" ||
  fail "no warning: $(cat "$OUT/spaces.err")"
[ "$(wc -l < "$OUT/spaces.err")" -eq 1 ] || fail "quoted path warned: $(cat "$OUT/spaces.err")"

# Hostile input: a located error and exit 1 (mksetup), the damaged verdict or
# a usage error (setupinfo); never a signal (exit codes above 128).
printf '{"languages": [{"id": 1}], "code": [["OP_EXTRACT_FILE", 0, "a", {"text": "x", "convert": 1}]]}' > "$OUT/type.json"
"$MKSETUP" "$OUT/type.json" -o "$OUT/type.exe" --runtime "$OUT/runtime.exe" 2> "$OUT/type.err"
[ $? -eq 1 ] || fail "wrong type: exit code"
grep -q 'type.json: code\[0\] param 2.convert: expected true or false' "$OUT/type.err" || fail "type: $(cat "$OUT/type.err")"
"$SETUPINFO" /dev/zero > /dev/null 2> "$OUT/zero.err"
[ $? -eq 1 ] || fail "/dev/zero: exit code"
grep -q "not a regular file" "$OUT/zero.err" || fail "/dev/zero: $(cat "$OUT/zero.err")"
"$SETUPINFO" "$OUT/demo.exe" --encoding no-such-code-page > /dev/null 2> "$OUT/enc.err"
[ $? -eq 1 ] || fail "unknown encoding accepted"
mkdir "$OUT/trap" && echo precious > "$OUT/outside.txt" && ln -s "$OUT/outside.txt" "$OUT/trap/item_0.bin"
"$SETUPINFO" "$OUT/demo.exe" --extract "$OUT/trap" > /dev/null 2> "$OUT/trap.err"
[ $? -eq 1 ] || fail "extract through a link: exit code"
[ "$(cat "$OUT/outside.txt")" = precious ] || fail "extract wrote through a link"

# The product form: the demo's description builds, its low-level form prints
# and builds as it is, and the two setups hold the same script; an error in a
# product names file, line, column and entry.
"$MKSETUP" "$SRC/examples/satchel-demo.json" -o "$OUT/product.exe" --runtime "$OUT/runtime.exe" 2> "$OUT/product.err" \
  || fail "product does not build: $(cat "$OUT/product.err")"
"$MKSETUP" "$SRC/examples/satchel-demo.json" --print-low-level > "$OUT/low.json" || fail "no low-level form"
"$MKSETUP" "$OUT/low.json" -o "$OUT/low.exe" --runtime "$OUT/runtime.exe" || fail "the low-level form does not build"
"$SETUPINFO" "$OUT/product.exe" --code --sections --pages > "$OUT/product.txt" || fail "product setup does not check"
"$SETUPINFO" "$OUT/low.exe" --code --sections --pages > "$OUT/low.txt" || fail "low-level setup does not check"
cmp -s "$OUT/product.txt" "$OUT/low.txt" || fail "the printed low-level form builds another script"
grep -q OP_EMIT_UNINSTALLER "$OUT/product.txt" || fail "no uninstaller"
printf '{"product": {"id": "T", "name": "T", "version": "1"},\n "files": [{"source": "nothing/*.txt"}]}' > "$OUT/badproduct.json"
"$MKSETUP" "$OUT/badproduct.json" -o "$OUT/badproduct.exe" --runtime "$OUT/runtime.exe" 2> "$OUT/badproduct.err"
[ $? -eq 1 ] || fail "bad product accepted"
grep -q 'badproduct.json:2:12: files\[0\] (source "nothing/\*.txt"): the glob matches nothing; expected at least one file' \
  "$OUT/badproduct.err" || fail "product message: $(cat "$OUT/badproduct.err")"
"$MKSETUP" --list-messages | grep -q '^finishTitle' || fail "no message list"
echo ok
