// Descriptions built and read back: what goes in comes out.
#include <cstring>

#include "fixtures.h"
#include "../../tools/mksetup/command_check.h"
#include "../../format/numbers.h"
#include "format/icon_patch.h"
#include "format/signature.h"
#include "../../format/opcodes.h"
#include "../../format/ui_ids.h"

using namespace satchel;
using nlohmann::json;

namespace {

// The description uses most fields once, in several spellings: flag names or numbers, colours as
// integers or hex text, callbacks by label or by index, strings with ${...} and $$ escapes, and
// code mixing labels with instructions. Labels take no slot, so the code holds twelve
// instructions: init at 0, main at 1, the four extractions at 2..5, loop at 6, then 7..11.
const char *kDescription = R"({
  "flags": ["SH_AUTO_CLOSE", "SH_DETAILS_SHOWN"],
  "payloadFlags": ["PH_SILENT"],
  "installDirRegistry": {"root": "HKCU", "key": "Software\\Demo", "value": "Dir"},
  "defaultInstallDir": "$<'&',26>\\Demo",
  "installDirSuffix": "Demo",
  "bgTopColor": 255, "bgBottomColor": "0x00FF00", "listBgColor": -1, "licenseBgColor": -5,
  "callbacks": {"CB_INIT": "init", "CB_GUI_END": 3},
  "setupTypes": {"0": "Full", "32": "$[4]"},
  "languages": [
    {"id": 2052, "strings": {"1": "演示 ${INSTDIR}", "21": "解压: "}},
    {"id": 1033, "dialogIdOffset": 100, "rtl": 1, "strings": {"1": "Demo", "40": "$$1"}}
  ],
  "pages": [
    {"kind": "PAGE_DIRECTORY", "flags": ["PF_NEXT_ENABLED"], "pre": "init", "text": "目录",
     "params": ["a", {"lang": 3}, 0, "INSTDIR"]},
    {"kind": 3, "dialogId": 999, "caption": ": Files"}
  ],
  "sections": [
    {"name": "Main", "flags": ["SF_SELECTED", "SF_BOLD"], "setupTypes": [0, 3], "code": "main", "sizeKb": 12},
    {"name": "${INSTDIR}", "code": "loop", "text": "显示"},
    {"flags": 4}
  ],
  "controlColors": [{"textColor": 255, "bkMode": 1, "flags": ["CC_TEXT", "CC_BK"]}],
  "backgroundFont": {"height": -24, "weight": 700, "faceName": "Arial"},
  "code": [
    {"label": "init"},
    ["OP_RETURN"],
    {"label": "main"},
    ["OP_CREATE_DIR", "${INSTDIR}\\sub", 1],
    ["OP_EXTRACT_FILE", 0, "a.txt", {"file": "a.txt"}, -1, -1, "cannot write ${0}"],
    ["OP_EXTRACT_FILE", 0, "b.txt", {"text": "hello"}, -1, -1, 0],
    ["OP_EXTRACT_FILE", 0, "c.bin", {"hex": "00ff10"}, -1, -1, 0],
    ["OP_EXTRACT_FILE", 0, "a2.txt", {"file": "a.txt"}, -1, -1, 0],
    {"label": "loop"},
    ["OP_INT_CMP", "${0}", 5, "main", {"var": "OUTDIR"}, 0],
    ["OP_INT_OP", 0, 7, "0x10", 0],
    ["OP_MESSAGE_BOX", ["MB_YESNO", "MB_ICONQUESTION"], {"lang": 1}, 6, "loop", 0, null],
    ["OP_CONTROL_COLORS", "${1}", {"colors": 0}],
    ["OP_JUMP", "loop"],
    ["OP_RETURN"]
  ]
})";

}  // namespace

// Builds the description against a fake runtime and inspects the result, checking each field
// against what the description gave; a.txt must be in the scratch directory first, since two
// extractions name it as a file item.
TEST(build, ReadsBackWhatTheDescriptionSays) {
  std::string fileA = "line one\r\nline two\r\n";
  WriteScratch("a.txt", fileA);
  Bytes runtime = FakeRuntime(700);
  Bytes setup = Build(kDescription, runtime);
  // Prefix: the runtime padded with zeros to 1024.
  ASSERT_GT(setup.size(), 1024u);
  // The runtime's bytes open the file unchanged, and only zeros follow them up to the 1024-byte
  // payload offset.
  EXPECT_TRUE(std::equal(runtime.begin(), runtime.end(), setup.begin()));
  for (size_t i = runtime.size(); i < 1024; i++) ASSERT_EQ(setup[i], 0) << i;

  // Status 0 means the inspector found no problems; on failure the problem list is printed.
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  EXPECT_EQ(in.payload.offset, 1024u);
  EXPECT_EQ(in.payload.header.flags, (uint32_t)PH_SILENT);
  EXPECT_TRUE(in.payload.crcOk);
  // totalLength counts the payload only, from offset 1024 to the end of the file.
  EXPECT_EQ(in.payload.header.totalLength, setup.size() - 1024);
  EXPECT_TRUE(in.stream.decoded.complete);
  // The header item read from the stream must have the length the payload header announces.
  EXPECT_EQ(in.stream.headerItemLength, in.payload.header.scriptHeaderSize);

  const ScriptView &s = in.script;
  const ScriptHeader &h = s.header;
  EXPECT_EQ(h.flags, (uint32_t)(SH_AUTO_CLOSE | SH_DETAILS_SHOWN));
  // HKCU is stored as the Windows root-key handle value 0x80000001.
  EXPECT_EQ(h.installDirRegRoot, 0x80000001u);
  std::string raw;
  ASSERT_TRUE(s.StringAt(h.installDirRegKey, raw));
  EXPECT_EQ(raw, "Software\\Demo");
  EXPECT_EQ(h.bgTopColor, 255u);
  // "0x00FF00" is read as hex text, giving 0xFF00.
  EXPECT_EQ(h.bgBottomColor, 0xFF00u);
  EXPECT_EQ(h.bgTextColor, 0xFFFFFFFFu);
  // A negative colour such as -5 is kept as a signed value.
  EXPECT_EQ(h.licenseBgColor, -5);
  EXPECT_EQ(h.langTableSize, (uint32_t)(LANG_TABLE_FIXED + 4 * 41));  // highest index 40
  // CB_INIT names label init, instruction 0; CB_GUI_END gives index 3 directly; callbacks not
  // named stay -1.
  EXPECT_EQ(h.callbacks[CB_INIT], 0);
  EXPECT_EQ(h.callbacks[CB_GUI_END], 3);
  EXPECT_EQ(h.callbacks[CB_USER_CANCEL], -1);

  const json &r = in.report;
  // The report shows strings in the description's own escape syntax, so the round trip is compared
  // as text.
  EXPECT_EQ(r["header"]["defaultInstallDir"], "$<'&',26>\\Demo");
  EXPECT_EQ(r["header"]["setupTypes"]["32"], "$[4]");
  EXPECT_EQ(r["header"]["installDirSuffix"], "Demo");

  // Languages, with escapes decoded back to the same syntax.
  ASSERT_EQ(s.languages.size(), 2u);
  EXPECT_EQ(s.languages[1].id, 1033);
  EXPECT_EQ(s.languages[1].dialogIdOffset, 100u);
  EXPECT_EQ(s.languages[1].rightToLeft, 1u);
  EXPECT_EQ(r["languages"][0]["strings"]["1"], "演示 ${INSTDIR}");
  EXPECT_EQ(r["languages"][0]["strings"]["21"], "解压: ");
  EXPECT_EQ(r["languages"][1]["strings"]["40"], "$$1");
  // Index 2 is given in neither language, so it points at offset 0, the empty string; section 2's
  // name below is 0 for the same reason.
  EXPECT_EQ(s.languages[0].strings[2], 0u);  // not given: the empty string

  // Pages.
  ASSERT_EQ(s.pages.size(), 2u);
  EXPECT_EQ(s.pages[0].kind, (uint32_t)PAGE_DIRECTORY);
  EXPECT_EQ(s.pages[0].dialogId, 103u);
  EXPECT_EQ(s.pages[0].flags, (uint32_t)PF_NEXT_ENABLED);
  // pre names label init, instruction 0; the show callback is not given and stays -1.
  EXPECT_EQ(s.pages[0].preCallback, 0);
  EXPECT_EQ(s.pages[0].showCallback, -1);
  // {"lang": 3} is stored as -(3 + 1) = -4, the same encoding that gives -2 for {"lang": 1} in the
  // message box below.
  EXPECT_EQ(s.pages[0].params[1], -4);
  EXPECT_EQ(s.pages[0].params[3], VAR_INSTDIR);
  EXPECT_EQ(r["pages"][0]["text"], "目录");
  // An explicit dialogId of 999 is stored unchanged, and this page's kind was given as the bare
  // number 3.
  EXPECT_EQ(s.pages[1].dialogId, 999u);
  EXPECT_EQ(s.pages[1].flags, 0x10Eu);
  EXPECT_EQ(r["pages"][1]["caption"], ": Files");

  // Sections: codeSize counts up to the first OP_RETURN.
  ASSERT_EQ(s.sections.size(), 3u);
  // Section 0 enters at main (1) and counts instructions 1..10, the 10 before the OP_RETURN at 11;
  // section 1 enters at loop (6) and counts 6..10, giving 5.
  EXPECT_EQ(s.sections[0].codeEntry, 1);
  EXPECT_EQ(s.sections[0].codeSize, 10u);
  // setupTypes [0, 3] becomes the bit mask 1 << 0 | 1 << 3 = 0x9.
  EXPECT_EQ(s.sections[0].setupTypes, 0x9u);
  EXPECT_EQ(s.sections[0].flags, (uint32_t)(SF_SELECTED | SF_BOLD));
  EXPECT_EQ(s.sections[0].sizeKb, 12u);
  EXPECT_STREQ(s.sections[0].text, "Main");
  EXPECT_EQ(s.sections[1].codeEntry, 6);
  EXPECT_EQ(s.sections[1].codeSize, 5u);
  EXPECT_STREQ(s.sections[1].text, "\xCF\xD4\xCA\xBE");  // 显示 in GBK
  EXPECT_EQ(s.sections[2].name, 0);
  // A section without code has entry -1 and size 0.
  EXPECT_EQ(s.sections[2].codeEntry, -1);
  EXPECT_EQ(s.sections[2].codeSize, 0u);

  ASSERT_EQ(s.colors.size(), 1u);
  EXPECT_EQ(s.colors[0].flags, (uint32_t)(CC_TEXT | CC_BK));
  // The font is 60 bytes laid out like a Windows LOGFONTA: height at byte 0, weight at byte 16,
  // face name from byte 28.
  ASSERT_EQ(s.font.size(), 60u);
  EXPECT_EQ((int32_t)Le32(&s.font[0]), -24);
  EXPECT_EQ(Le32(&s.font[16]), 700u);
  EXPECT_STREQ((const char *)&s.font[28], "Arial");

  // Code: raw values by kind, and the disassembly with labels.
  ASSERT_EQ(s.code.size(), 12u);
  const Instruction &cmp = s.code[6];
  EXPECT_EQ(cmp.opcode, OP_INT_CMP);
  EXPECT_EQ(cmp.params[2], 2);                    // label main = index 1, stored + 1
  EXPECT_EQ(cmp.params[3], -(VAR_OUTDIR + 1));    // target held in a variable
  ASSERT_TRUE(s.StringAt(cmp.params[1], raw));
  EXPECT_EQ(raw, "5");                            // integer operand stored as text
  ASSERT_TRUE(s.StringAt(s.code[7].params[2], raw));
  EXPECT_EQ(raw, "0x10");
  EXPECT_EQ(s.code[8].params[0], 0x24);           // MB_YESNO | MB_ICONQUESTION
  // {"lang": 1} is stored as -(1 + 1) = -2.
  EXPECT_EQ(s.code[8].params[1], -2);
  // Target loop is instruction 6, stored as 6 + 1 = 7; the jump below holds the same value.
  EXPECT_EQ(s.code[8].params[3], 7);
  EXPECT_EQ(s.code[9].params[1], 0);              // colours record 0 at byte 0
  EXPECT_EQ(s.code[10].params[0], 7);
  const json &code = r["code"];
  EXPECT_EQ(code[1]["op"], "OP_CREATE_DIR");
  EXPECT_EQ(code[1]["operands"], json::parse(R"(["${INSTDIR}\\sub", 1])"));
  // The disassembly writes a target as L plus the instruction index (main, instruction 1, is L1),
  // returns an integer stored as text as text ("5"), and keeps a variable target in its {"var"}
  // form.
  EXPECT_EQ(code[6]["operands"], json::parse(R"(["${0}", "5", "L1", {"var": "OUTDIR"}])"));
  EXPECT_EQ(code[11]["operands"], json::array());
  // Instruction 3 is listed only because CB_GUI_END names it by index.
  EXPECT_EQ(r["labels"], json::parse("[0, 1, 3, 6]"));  // entries, callbacks and targets

  // Items: identical contents stored once, bytes exactly as given.
  ASSERT_EQ(s.code[2].params[2], s.code[5].params[2]);
  // Four extractions but three items: both references to a.txt share one stored item.
  ASSERT_EQ(in.stream.items.size(), 3u);
  // Reads an item from the decompressed stream: a 32-bit little-endian length at dataBase plus the
  // instruction's offset, then that many bytes.
  auto item = [&](int32_t offset) {
    const Bytes &out = in.stream.decoded.out;
    size_t at = in.stream.dataBase + (size_t)offset;
    uint32_t length = Le32(&out[at]);
    return std::string(out.begin() + (long)at + 4, out.begin() + (long)(at + 4 + length));
  };
  // CRLF line endings survive: the file's 20 bytes come back unchanged, matching "size": 20 in the
  // report below.
  EXPECT_EQ(item(s.code[2].params[2]), fileA);
  EXPECT_EQ(item(s.code[3].params[2]), "hello");
  // Hex text becomes raw bytes, a zero byte among them, so the expected string is built with an
  // explicit length of 3.
  EXPECT_EQ(item(s.code[4].params[2]), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(code[2]["operands"][2], json::parse(R"({"item": 0, "size": 20})"));
}

// Builds a setup whose uninstaller has two patches and a payload built from uninst.json, then
// repeats the runtime's steps on the prefix and inspects the result as a setup of its own.
TEST(build, UninstallerPairCarriesAPatchedPrefixAndAValidCrc) {
  WriteScratch("uninst.json", R"({"payloadFlags": ["PH_SILENT"], "languages": [{"id": 1033}],
    "code": [["OP_RETURN"]]})");
  Bytes runtime = FakeRuntime(1500);  // prefix 1536
  Bytes setup = Build(R"({
    "languages": [{"id": 1033}],
    "uninstaller": {"patches": [{"offset": 600, "bytes": "41424344"}, {"offset": 1000, "file": "blob.bin"}],
                    "payload": "uninst.json"},
    "code": [["OP_EMIT_UNINSTALLER", "uninst.exe", "uninstaller"], ["OP_RETURN"]]})",
                      [&] {
                        // blob.bin is written inside the lambda, which runs as Build's argument is
                        // evaluated, so the file exists before Build reads the patch list.
                        WriteScratch("blob.bin", std::string(256, 'z'));  // length with a zero low byte
                        return runtime;
                      }());
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  const Instruction &emit = in.script.code[0];
  ASSERT_EQ(in.stream.items.size(), 2u);
  // Item 0 is the patch list, item 1 the uninstaller payload.
  EXPECT_EQ((uint32_t)emit.params[1], in.stream.items[0].offset);
  EXPECT_EQ((uint32_t)emit.params[2], in.stream.items[0].size);  // buffer size filled in

  // Do what the runtime does: patch the prefix, append the next item.
  const Bytes &out = in.stream.decoded.out;
  // The patch records follow the item's 4-byte length.
  const uint8_t *patch = &out[in.stream.dataBase + in.stream.items[0].offset + 4];
  // Starts from the setup's prefix, the padded runtime up to the payload offset, which is what the
  // patches overwrite.
  Bytes file(setup.begin(), setup.begin() + (long)in.payload.offset);
  size_t at = 0, records = 0;
  // Each record is a 32-bit length, a 32-bit offset, then the bytes; the list ends at a zero byte,
  // tested on a record's first byte only. A single 256-byte record would begin with its length's
  // zero low byte and read as the end, so the count below expects it split.
  while (patch[at] != 0) {
    uint32_t n = Le32(patch + at), offset = Le32(patch + at + 4);
    // Every record must lie inside the prefix.
    ASSERT_LE(offset + n, file.size());
    std::memcpy(&file[offset], patch + at + 8, n);
    at += 8 + n;
    records++;
  }
  EXPECT_EQ(records, 3u);  // the 256-byte patch is split
  // The records plus the closing zero byte fill the item exactly, the same size the instruction
  // carries as its buffer size.
  EXPECT_EQ(at + 1, in.stream.items[0].size);
  EXPECT_EQ(std::string(file.begin() + 600, file.begin() + 604), "ABCD");
  EXPECT_EQ(std::string(file.begin() + 1000, file.begin() + 1256), std::string(256, 'z'));
  const ItemView &second = in.stream.items[1];
  const uint8_t *payload = &out[in.stream.dataBase + second.offset + 4];
  // Appending the second item gives the uninstaller file as the runtime would write it.
  file.insert(file.end(), payload, payload + second.size);

  Inspection un = Inspect(file);
  ASSERT_EQ(un.status, 0) << un.report["problems"].dump(1);
  EXPECT_EQ(un.payload.offset, in.payload.offset);
  // The payload keeps PH_SILENT from uninst.json and gains PH_UNINSTALLER; its CRC must match the
  // patched prefix.
  EXPECT_EQ(un.payload.header.flags, (uint32_t)(PH_SILENT | PH_UNINSTALLER));
  EXPECT_TRUE(un.payload.crcOk);
}

// Registry, shortcut and reboot operands: names, packed fields, the guard
// filled in, a data item as OP_WRITE_REG's data; the inspector shows the
// shortcut fields in the form the builder takes.
TEST(build, RegistryShortcutAndRebootOperands) {
  // One instruction per operand form: root and value kind by name, binary data as a hex item,
  // packed shortcut fields, a reboot with and without its operand, and a string ending in a space.
  Bytes setup = Build(R"({"languages": [{"id": 1033}], "code": [
    ["OP_WRITE_REG", "HKLM", "Software\\A", "v", {"hex": "0102"}, "REG_KIND_BINARY", "REG_BINARY"],
    ["OP_WRITE_REG", 0, "Software\\A", "n", "0x10", "REG_KIND_NUMBER", "REG_DWORD"],
    ["OP_CREATE_SHORTCUT", "a.lnk", "b.exe", "", "i.ico",
     {"iconIndex": 2, "show": "SW_SHOWMINNOACTIVE", "hotkey": "0x46", "hotkeyModifiers": ["HOTKEYF_CONTROL", "HOTKEYF_ALT"]}],
    ["OP_REQUEST_REBOOT"],
    ["OP_REQUEST_REBOOT", 5],
    ["OP_CALL_LIBRARY", "x.dll", "F", "calling ", 1, 1]]})");
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  const ScriptView &s = in.script;
  // HKLM is stored as the Windows root-key handle value 0x80000002.
  EXPECT_EQ((uint32_t)s.code[0].params[0], 0x80000002u);
  EXPECT_EQ(s.code[0].params[4], REG_KIND_BINARY);
  // REG_BINARY is the Windows value type 3.
  EXPECT_EQ(s.code[0].params[5], 3);
  EXPECT_EQ(in.report["code"][0]["operands"][3], json::parse(R"({"item": 0, "size": 2})"));
  EXPECT_EQ(s.code[1].params[4], REG_KIND_NUMBER);
  EXPECT_EQ(in.report["code"][1]["operands"][3], "0x10");
  // The shortcut fields pack one per byte, high to low: modifiers CONTROL | ALT = 6, hotkey 0x46,
  // show 7, icon index 2, giving 0x06460702.
  EXPECT_EQ((uint32_t)s.code[2].params[4], 0x06460702u);
  EXPECT_EQ(in.report["code"][2]["operands"][4],
            json::parse(R"({"iconIndex": 2, "show": 7, "hotkey": 70, "hotkeyModifiers": 6})"));
  // Without an operand the reboot request gets REBOOT_REQUEST_GUARD; an explicit 5 is kept.
  EXPECT_EQ(s.code[3].params[0], REBOOT_REQUEST_GUARD);
  EXPECT_EQ(s.code[4].params[0], 5);
  std::string raw;
  ASSERT_TRUE(s.StringAt(s.code[5].params[2], raw));
  // The trailing space of the string operand is kept.
  EXPECT_EQ(raw, "calling ");
  // An unknown shortcut field and a show value above 255 are refused, each error naming the
  // field's path.
  EXPECT_NE(BuildErrorOf(R"({"languages": [{"id": 1}], "code": [["OP_CREATE_SHORTCUT", "a", "b", "", "", {"icon": 1}]]})")
                .find("code[0] param 4.icon: unknown shortcut field"),
            std::string::npos);
  EXPECT_NE(BuildErrorOf(R"({"languages": [{"id": 1}], "code": [["OP_CREATE_SHORTCUT", "a", "b", "", "", {"show": 256}]]})")
                .find("code[0] param 4.show: must be 0..255"),
            std::string::npos);
}

// OP_WRITE_REG's p3 is read as its value kind p4 says, as the runtime reads
// it: a data item only for binary data, a text for the others. A data item
// given for a text, or a text for binary data, would make the runtime read
// a string offset as an item (or the reverse): refused.
TEST(build, RegistryValueDataFollowsTheValueKind) {
  // Text for the string kind, a text item for kind 3 given as a number, a bare integer for the
  // number kind, and text for kind 2.
  Bytes setup = Build(R"({"languages": [{"id": 1033}], "code": [
    ["OP_WRITE_REG", 0, "A", "s", "text", "REG_KIND_STRING", "REG_SZ"],
    ["OP_WRITE_REG", 0, "A", "b", {"text": "item"}, 3, "REG_BINARY"],
    ["OP_WRITE_REG", 0, "A", "n", 7, "REG_KIND_NUMBER", "REG_DWORD"],
    ["OP_WRITE_REG", 0, "A", "e", "kept", 2, "REG_SZ"]]})");
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  const json &code = in.report["code"];
  EXPECT_EQ(code[0]["operands"][3], "text");
  EXPECT_EQ(code[1]["operands"][3], json::parse(R"({"item": 0, "size": 4})"));
  // The integer 7 stays a raw value and is not turned into a string offset.
  EXPECT_EQ(in.script.code[2].params[3], 7);  // an integer stays raw
  std::string kept;
  ASSERT_TRUE(in.script.StringAt(in.script.code[3].params[3], kept));
  EXPECT_EQ(kept, "kept");
  // Each refusal names the parameter and the form it expected there.
  EXPECT_NE(BuildErrorOf(R"({"languages": [{"id": 1}], "code": [
              ["OP_WRITE_REG", 0, "A", "b", "text", "REG_KIND_BINARY", 3]]})").find("code[0] param 3: expected {"),
            std::string::npos);
  EXPECT_NE(BuildErrorOf(R"({"languages": [{"id": 1}], "code": [
              ["OP_WRITE_REG", 0, "A", "s", {"hex": "01"}, "REG_KIND_STRING", 1]]})").find("code[0] param 3: expected a string"),
            std::string::npos);
}

// The real runtime: its icon replaced through patches, the uninstaller's own
// script written inline with its pages, section and callback.
TEST(build, UninstallerWithItsOwnScriptAndIcon) {
  Bytes runtime, original, uninstallIcon;
  std::string error, dir = ScratchDir();
  // The Windows build makes the runtime; a tree without it has none to patch.
  if (!ReadFile(SATCHEL_RUNTIME_EXE, runtime, error))
    GTEST_SKIP() << "no runtime at " SATCHEL_RUNTIME_EXE " (the Windows build makes it): " << error;
  // Both icons are made by make_icon.py, the second with --uninstaller.
  std::string make = "python3 " + std::string(SATCHEL_SOURCE_DIR) + "/scripts/make_icon.py ";
  ASSERT_EQ(0, system((make + dir + "/plain.ico").c_str()));
  ASSERT_EQ(0, system((make + dir + "/uninstall.ico --uninstaller").c_str()));
  ASSERT_TRUE(ReadFile(dir + "/plain.ico", original, error));
  ASSERT_TRUE(ReadFile(dir + "/uninstall.ico", uninstallIcon, error));

  // The uninstaller's payload is given inline as an object instead of a file name, and its only
  // patch is the icon.
  Bytes setup = Build(R"({
    "languages": [{"id": 2052}],
    "uninstaller": {"patches": [{"icon": "uninstall.ico"}], "payload": {
      "languages": [{"id": 2052, "strings": {"1": "卸载"}}],
      "pages": [{"kind": "PAGE_UNINSTALL_CONFIRM", "params": [0, 0, 0, "INSTDIR"]}, {"kind": "PAGE_INSTFILES"}],
      "sections": [{"name": "remove", "flags": ["SF_SELECTED"], "code": "remove"}],
      "callbacks": {"CB_INSTALL_SUCCESS": "done"},
      "code": [{"label": "remove"}, ["OP_DELETE_FILE", "${INSTDIR}\\a.txt", 0], ["OP_RETURN"],
               {"label": "done"}, ["OP_RETURN"]]}},
    "code": [["OP_EMIT_UNINSTALLER", "uninst.exe", "uninstaller"], ["OP_RETURN"]]})",
                      runtime);
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  ASSERT_EQ(in.report["uninstallers"].size(), 1u);
  const json &un = in.report["uninstallers"][0]["setup"];
  ASSERT_EQ(un["status"], 0) << un["problems"].dump(1);  // the CRC fits the patched prefix
  EXPECT_EQ(un["payload"]["flags"], (uint32_t)PH_UNINSTALLER);
  ASSERT_EQ(un["pages"].size(), 2u);
  EXPECT_EQ(un["pages"][0]["kind"], "PAGE_UNINSTALL_CONFIRM");
  EXPECT_EQ(un["pages"][1]["kind"], "PAGE_INSTFILES");
  EXPECT_EQ(un["sections"].size(), 1u);
  // done is instruction 2 of the uninstaller's code, shown as L2.
  EXPECT_EQ(un["header"]["callbacks"]["CB_INSTALL_SUCCESS"], "L2");

  // Three records: the icon image, at the place where the runtime keeps the
  // original image, now holding the uninstaller's; then the PE checksum and
  // the certificate table's entry, the uninstaller's own (an installer
  // signed after building has its own there).
  const json &patches = in.report["uninstallers"][0]["patches"];
  ASSERT_EQ(patches.size(), 3u);
  // The checksum and certificate-entry places are read from the runtime's own PE headers.
  PeFields pe = ReadPeFields(runtime.data(), runtime.size());
  ASSERT_TRUE(pe.hasSecurityEntry);
  EXPECT_EQ(patches[1]["offset"], pe.checksumAt);
  EXPECT_EQ(patches[1]["size"], 4);
  EXPECT_EQ(patches[2]["offset"], pe.securityEntryAt);
  EXPECT_EQ(patches[2]["size"], 8);
  std::vector<IconPatch> places;
  // IconPatches finds where the uninstaller icon's image goes in the runtime; exactly one place is
  // expected.
  ASSERT_TRUE(IconPatches(runtime, 103, uninstallIcon, places, error)) << error;
  ASSERT_EQ(places.size(), 1u);
  uint32_t at = places[0].offset, size = (uint32_t)places[0].bytes.size();
  EXPECT_EQ(patches[0]["offset"], at);
  EXPECT_EQ(patches[0]["size"], size);
  // That place in the runtime holds the last size bytes of plain.ico, the image part of the
  // original icon.
  EXPECT_TRUE(std::equal(original.end() - size, original.end(), runtime.begin() + at));
  const std::string &text = RenderText(in, TextParts{});
  // The text rendering lists each patch with its offset and size, and the uninstaller's pages
  // under a nested "  | " prefix.
  EXPECT_NE(text.find("patch @" + std::to_string(at) + " " + std::to_string(size) + " bytes"), std::string::npos);
  EXPECT_NE(text.find("  | page 0: \"PAGE_UNINSTALL_CONFIRM\""), std::string::npos) << text;

  // An icon whose image differs in size cannot be a patch; a prefix that is
  // no PE image has no icon to replace.
  Bytes bigger = uninstallIcon;
  // Byte 14 of an ICO file is the first directory entry's image size; raising it by 4 and
  // appending 4 bytes gives an icon whose image is 748 bytes instead of 744.
  PutLe32(&bigger[14], Le32(&bigger[14]) + 4);
  bigger.insert(bigger.end(), 4, 0);
  WriteFile(dir + "/bigger.ico", bigger, error);
  // Returns Build's error message, or an empty string when the build succeeds.
  auto errorOf = [&](const std::string &icon, const Bytes &rt) {
    try {
      Build(R"({"languages": [{"id": 1}], "uninstaller": {"patches": [{"icon": ")" + icon +
                R"("}], "payload": {"languages": [{"id": 1}]}}})",
            rt);
    } catch (const BuildError &e) {
      return std::string(e.what());
    }
    return std::string();
  };
  EXPECT_NE(errorOf("bigger.ico", runtime).find("uninstaller.patches[0].icon: icon image 32x32 has 748 bytes, the runtime's has 744"),
            std::string::npos);
  // The fake runtime has no PE headers, so an icon patch is refused.
  EXPECT_NE(errorOf("uninstall.ico", FakeRuntime()).find("not a 32-bit PE image"), std::string::npos);
}

// Each message must contain the expected text, so a case may give only part of it; the full cases
// show messages opening with test.json and the place.
TEST(build, ErrorsNameTheFileAndThePlace) {
  struct Case {
    const char *json;
    const char *expected;
  } cases[] = {
      {R"({"languages": [{"id": 1}], "code": [["OP_NOPE"]]})", "test.json: code[0]: unknown opcode \"OP_NOPE\""},
      {R"({"languages": [{"id": 1}], "code": [{"label": "a"}, ["OP_JUMP", "b"]]})",
       "test.json: code[1] param 0: unknown label \"b\""},
      {R"({"languages": [{"id": 1}], "code": [["OP_RETURN", 1]]})", "code[0] param 0: OP_RETURN does not use parameter 0"},
      {R"({"languages": [{"id": 1}], "code": [["OP_JUMP", 1, 2, 3, 4, 5, 6, 7]]})", "code[0]: OP_JUMP has 7 parameters, at most 6"},
      {R"({"languages": [{"id": 1}], "code": [["OP_STR_LEN", "NOWHERE", "x"]]})", "code[0] param 0: unknown variable name"},
      {R"({"languages": [{"id": 1}], "code": [["OP_STR_LEN", 40, "x"]]})", "code[0] param 0: variable 40 outside 0..39"},
      {R"({"languages": [{"id": 1}], "code": [["OP_STR_LEN", 0, "a$b"]]})", "code[0] param 1: '$' must be followed"},
      {R"({"languages": [{"id": 1}], "code": [["OP_STR_LEN", 0, [1]]]})", "code[0] param 1: expected a string"},
      {R"({"languages": [{"id": 1}], "code": [["OP_EXTRACT_FILE", 0, "x", {"file": "missing.bin"}]]})",
       "code[0] param 2: " },
      {R"({"languages": [{"id": 1}], "code": [["OP_EXTRACT_FILE", "MB_NOPE"]]})", "code[0] param 0: unknown name \"MB_NOPE\""},
      {R"({"languages": [{"id": 1}], "code": [{"label": "a"}, {"label": "a"}]})", "code[1]: label \"a\" defined twice"},
      {R"({"languages": []})", "test.json: languages: at least one language table"},
      {R"({"languages": [{"id": 1, "strings": {"x": "a"}}]})", "languages[0].strings: index \"x\""},
      {R"({"languages": [{"id": 1, "strings": {"3": "☃"}}]})", "languages[0].strings.3: the character"},
      {R"({"languages": [{"id": 1}], "pages": [{"kind": "PAGE_NOPE"}]})", "pages[0].kind: unknown page kind"},
      {R"({"languages": [{"id": 1}], "sections": [{"code": "nowhere"}]})", "sections[0].code: unknown label"},
      {R"({"languages": [{"id": 1}], "callbacks": {"CB_NOPE": "a"}})", "callbacks: unknown callback \"CB_NOPE\""},
      {R"({"languages": [{"id": 1}], "flagz": 1})", "test.json: flagz: unknown key"},
      {R"({"languages": [{"id": 1}], "encoding": "NO-SUCH"})", "encoding: unknown encoding"},
      {R"({"languages": [{"id": 1}], "code": [["OP_EMIT_UNINSTALLER", "u", "uninstaller"]]})",
       "code[0] param 1: the description has no \"uninstaller\""},
      {R"({"languages": [{"id": 1}], "uninstaller": {"patches": [{"offset": 1020, "bytes": "0102030405"}], "payload": "x.exe"}})",
       "uninstaller.patches[0]: bytes 1020..1025 lie outside the 1024-byte prefix"},
      {R"({"languages": [{"id": 1}], )", "test.json: invalid JSON"},
  };
  for (const Case &c : cases) {
    std::string message = BuildErrorOf(c.json);
    EXPECT_NE(message.find(c.expected), std::string::npos) << "got: " << message << "\nfor: " << c.json;
  }
}

// Groups nest as lists; each closes with an end record carrying the group's
// text, so that the tree closes exactly the levels it opened.
TEST(build, SectionGroupsNest) {
  // Tools holds A and Inner, and Inner holds B: two groups, so eight records in all.
  Bytes setup = Build(R"({"languages": [{"id": 1033}], "sections": [
    {"name": "Core", "flags": ["SF_SELECTED"]},
    {"name": "Tools", "flags": ["SF_EXPANDED"], "sizeKb": 3, "sections": [
      {"name": "A", "setupTypes": [1]},
      {"name": "Inner", "sections": [{"name": "B"}]}]},
    {"name": "Last"}]})");
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  struct Want {
    const char *text;
    uint32_t flags;
  } want[] = {{"Core", SF_SELECTED},    {"Tools", SF_GROUP_START | SF_EXPANDED}, {"A", 0},
              {"Inner", SF_GROUP_START}, {"B", 0},     {"Inner", SF_GROUP_END},
              {"Tools", SF_GROUP_END},   {"Last", 0}};
  const auto &sections = in.script.sections;
  // Six named sections plus one end record per group.
  ASSERT_EQ(sections.size(), sizeof want / sizeof *want);
  for (size_t i = 0; i < sections.size(); i++) {
    EXPECT_STREQ(sections[i].text, want[i].text) << i;
    EXPECT_EQ(sections[i].flags, want[i].flags) << i;
  }
  // sizeKb stays on the group's start record.
  EXPECT_EQ(sections[1].sizeKb, 3u);
  // setupTypes [1] becomes the mask 1 << 1 = 2.
  EXPECT_EQ(sections[2].setupTypes, 2u);
  // An end record carries no code.
  EXPECT_EQ(sections[6].codeEntry, -1);
  // A group's sections must be a list; here the whole message is compared.
  EXPECT_EQ(BuildErrorOf(R"({"languages": [{"id": 1033}], "sections": [{"name": "G", "sections": 3}]})"),
            "test.json: sections[0].sections: must be a list");
}

// Page flags left out: every page may go back and cancel, except the first
// (no Back) and the completed page (only Next).
TEST(build, DefaultPageFlagsFollowThePlaceOfThePage) {
  // Five pages; only the last gives its flags.
  Bytes setup = Build(R"({"languages": [{"id": 1033}], "pages": [
    {"kind": "PAGE_UNINSTALL_CONFIRM"}, {"kind": "PAGE_DIRECTORY"}, {"kind": "PAGE_INSTFILES"},
    {"kind": "PAGE_COMPLETED"}, {"kind": "PAGE_INSTFILES", "flags": ["PF_BACK_SHOWN"]}]})");
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  const uint32_t all = PF_NEXT_ENABLED | PF_CANCEL_ENABLED | PF_BACK_SHOWN | PF_BACK_ENABLED;
  // The first page lacks both Back flags, PAGE_COMPLETED keeps only Next, and given flags replace
  // the defaults entirely instead of adding to them.
  const uint32_t want[] = {PF_NEXT_ENABLED | PF_CANCEL_ENABLED, all, all, PF_NEXT_ENABLED, PF_BACK_SHOWN};
  ASSERT_EQ(in.script.pages.size(), 5u);
  for (size_t i = 0; i < 5; i++) EXPECT_EQ(in.script.pages[i].flags, want[i]) << i;
}

// License files: the format follows the extension unless given; a page that
// asks for acceptance gets the template with a check box, or with two
// buttons when it has a decline text.
TEST(build, LicenseFilesAndAcceptTemplates) {
  // The .RTF extension is upper case, yet the rich-text marker is expected for it, so the
  // extension match ignores case.
  WriteScratch("license.txt", "Plain {\\b text}\n");
  WriteScratch("license.RTF", "{\\rtf1 Rich \\b text\\b0}");
  Bytes setup = Build(R"({"languages": [{"id": 1033}], "pages": [
    {"kind": "PAGE_LICENSE", "params": [{"licenseFile": "license.txt"}]},
    {"kind": "PAGE_LICENSE", "flags": ["PF_LICENSE_CHECK"], "params": [{"licenseFile": "license.RTF"}, "I agree"]},
    {"kind": "PAGE_LICENSE", "flags": ["PF_LICENSE_CHECK"], "params": [{"licenseFile": "license.RTF", "format": 1}, "Yes", "No"]},
    {"kind": "PAGE_LICENSE", "flags": ["PF_LICENSE_CHECK"], "dialogId": 102, "params": [0, "Yes", "No"]}]})");
  Inspection in = Inspect(setup);
  ASSERT_EQ(in.status, 0) << in.report["problems"].dump(1);
  const auto &pages = in.script.pages;
  ASSERT_EQ(pages.size(), 4u);
  std::string text;
  ASSERT_TRUE(in.script.StringAt(pages[0].params[0], text));
  // Each license text is stored after a leading format byte: 1 for the .txt file, 2 for the .RTF
  // file.
  EXPECT_EQ(text, "\x01Plain {\\b text}\n");
  ASSERT_TRUE(in.script.StringAt(pages[1].params[0], text));
  EXPECT_EQ(text, "\x02{\\rtf1 Rich \\b text\\b0}");
  ASSERT_TRUE(in.script.StringAt(pages[2].params[0], text));
  // "format": 1 overrides the RTF extension.
  EXPECT_EQ(text[0], '\x01');
  EXPECT_EQ(pages[0].dialogId, (uint32_t)IDD_LICENSE);
  // One acceptance text picks the check-box template; a second, decline text picks the two-button
  // template.
  EXPECT_EQ(pages[1].dialogId, (uint32_t)IDD_LICENSE_CHECK);
  EXPECT_EQ(pages[2].dialogId, (uint32_t)IDD_LICENSE_RADIO);
  // The page giving dialogId 102 and no license file is expected to have IDD_LICENSE despite its
  // check flag and two texts.
  EXPECT_EQ(pages[3].dialogId, (uint32_t)IDD_LICENSE);
}

// From the cases: a warning comes when an unquoted command's first path runs past a space into
// more of the path, as in "My Apps\\tool.exe", leading spaces or not; a quoted program, a space
// that starts arguments, and an empty command draw none.
TEST(build, UnquotedProgramPathsWithSpacesAreFound) {
  struct Case {
    const char *command;
    bool warned;
  } cases[] = {
      {"C:\\p\\My Apps\\tool.exe", true},
      {"C:\\Program Files\\App\\run.exe /S", true},
      {"${INSTDIR}\\My App.exe", true},
      {"  C:\\My Tools\\x.cmd", true},
      {"\"C:\\Program Files\\App\\run.exe\" /S", false},
      {"C:\\Tools\\x.exe -v C:\\data", false},
      {"C:\\Tools\\x.exe /S", false},
      {"C:\\Tools\\x.exe C:\\other\\file.txt", false},
      {"C:\\Tools\\x.exe \"a b\"", false},
      {"${INSTDIR}\\x.exe ${INSTDIR}\\data", false},
      {"cmd.exe /c del C:\\x\\y", false},
      {"notepad readme.txt", false},
      {"C:\\Tools\\x.exe", false},
      {"", false},
  };
  for (const Case &c : cases) EXPECT_EQ(HasUnquotedProgramPathWithSpaces(c.command), c.warned) << c.command;
}
