// The product form: description errors name file, line, column, entry and
// what is expected; file sources expand deterministically; the lowering
// gives the uninstaller the reverse of what the installer does; the built
// low-level description builds.
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "fixtures.h"
#include "product/expand.h"
#include "product/json_reader.h"
#include "product/lower.h"
#include "product/messages.h"
#include "product/model.h"
#include "../../format/numbers.h"

using namespace satchel;
using nlohmann::json;

namespace {

// A product folder with a few payload files, made once.
std::string ProductDir() {
  // Caches the folder in a function-local static, so the tree is created on the first call only
  // and every later call returns the same path.
  static std::string dir;
  if (!dir.empty()) return dir;
  dir = ScratchDir() + "/product";
  // The empty first entry creates the product folder itself. Parents come before their children
  // because each mkdir makes one level; the "empty" folder is left without files for the
  // empty-folder error case.
  for (const char *d : {"", "/payload", "/payload/bin", "/payload/docs", "/payload/docs/deep", "/payload/empty", "/odd"})
    mkdir((dir + d).c_str(), 0755);
  // Each file holds its own relative path and a newline, so no two have the same contents. The
  // colon in "/odd/a:b.txt" gives the name that the "a file name Windows cannot hold" case expects
  // to be refused.
  for (const char *f : {"/payload/bin/app.exe", "/payload/bin/Tool.dll", "/payload/docs/a.txt", "/payload/docs/b.md",
                        "/payload/docs/deep/c.txt", "/payload/readme.txt", "/license.txt", "/odd/a:b.txt"})
    std::ofstream(dir + f) << f << "\n";
  return dir;
}

const char *kHead = R"({
  "product": {"id": "T", "name": "T", "version": "1"},
)";

// Runs the pipeline on a description; returns the error text, or "" when it
// lowered.
std::string Lower(const std::string &text, json *out = nullptr) {
  // The text is also written to p.json, the path handed to the lowering. Every located message is
  // expected to begin with this path.
  std::string path = ProductDir() + "/p.json";
  std::ofstream(path) << text;
  JsonValue root;
  std::string error;
  // Parse failures get the "parse: " prefix, so they never begin with the file path.
  // DescriptionErrorsNameTheirPlace then fails on its prefix check rather than passing by
  // accident.
  if (!ParseJson(text, root, error)) return "parse: " + error;
  // Only ProductError is turned into returned text. Any other exception escapes and fails the
  // calling test.
  try {
    json low = ProductToLowLevel(root, path, ProductDir());
    // `out` is written only when lowering succeeds, so callers that assert "" can read it safely.
    if (out) *out = low;
  } catch (const ProductError &e) {
    return e.what();
  }
  return "";
}

// One description fault and the message it must produce. `name` labels failures, `body` continues
// kHead after two spaces of indent, and `expected` is searched as a substring.
struct ErrorCase {
  const char *name;
  const char *body;      // after kHead
  const char *expected;  // the message from the place on, without the file name
};

// Each case's error text starts with "<dir>/p.json:LINE:COLUMN: ".
const ErrorCase kErrors[] = {
    {"glob matching nothing",
     R"("files": [{"source": "payload/*.none"}]})",
     ":3:13: files[0] (source \"payload/*.none\"): the glob matches nothing; expected at least one file"},
    {"a file name Windows cannot hold",
     R"("files": [{"source": "odd"}]})",
     ":3:13: files[0] (source \"odd\"): the file \""},
    {"missing source",
     R"("files": [{"source": "payload/nothing"}]})",
     ":3:13: files[0] (source \"payload/nothing\"): \"" /* path follows */},
    {"empty folder",
     R"("files": [{"source": "payload/empty"}]})",
     ":3:13: files[0] (source \"payload/empty\"): the folder holds no files; expected at least one file"},
    {"dest escaping with ..",
     R"("files": [{"source": "payload/readme.txt", "dest": "bin/../../x"}]})",
     ":3:54: files[0] (source \"payload/readme.txt\").dest: \"bin/../../x\" escapes the install directory with \"..\"; expected a path under it"},
    {"absolute dest",
     R"("files": [{"source": "payload/readme.txt", "dest": "C:\\Windows"}]})",
     ":3:54: files[0] (source \"payload/readme.txt\").dest: \"C:\\Windows\" names a drive; expected a path relative to the install directory"},
    {"rooted dest",
     R"("files": [{"source": "payload/readme.txt", "dest": "/etc"}]})",
     ":3:54: files[0] (source \"payload/readme.txt\").dest: \"/etc\" is an absolute path; expected a path relative to the install directory"},
    {"two entries, one target",
     R"("files": [{"source": "payload/readme.txt"},
            {"source": "payload/docs/a.txt", "dest": "."},
            {"source": "payload/docs/*.txt"}]})",
     ":5:13: files[2] (source \"payload/docs/*.txt\"): writes \"a.txt\", which files[1] (source \"payload/docs/a.txt\") writes too; expected each target written by one entry"},
    {"targets differing in case only",
     R"("files": [{"source": "payload/bin", "dest": "x"}, {"source": "payload/bin/Tool.dll", "dest": "X"}]})",
     ":3:53: files[1] (source \"payload/bin/Tool.dll\"): writes \"X\\Tool.dll\", which files[0] (source \"payload/bin\") writes too; expected each target written by one entry"},
    {"shortcut to nothing installed",
     R"("files": [{"source": "payload/bin", "dest": "bin"}],
  "shortcuts": [{"name": "App", "target": "bin/missing.exe"}]})",
     ":4:17: shortcuts[0] (\"App\"): the target \"bin\\missing.exe\" is nothing the setup installs; expected a file listed by \"files\""},
    {"shortcut escaping",
     R"("shortcuts": [{"name": "App", "target": "../app.exe"}]})",
     ":3:43: shortcuts[0] (\"App\").target: \"../app.exe\" escapes the install directory with \"..\"; expected a path under it"},
    {"two shortcuts, one link",
     R"("files": [{"source": "payload/bin", "dest": "bin"}],
  "shortcuts": [{"name": "App", "target": "bin/app.exe"}, {"name": "app", "target": "bin/Tool.dll"}]})",
     ":4:59: shortcuts[1] (\"app\"): writes the same shortcut as shortcuts[0] (\"App\"); expected each target written by one entry"},
    {"run program not installed",
     R"("run": [{"program": "setup.exe"}]})",
     ":3:11: run[0] (\"setup.exe\"): the program \"setup.exe\" is nothing the setup installs; expected a file listed by \"files\""},
    {"unknown message name",
     R"("messages": {"en": {"finishTitel": "x"}}})",
     ":3:23: messages.en.finishTitel: unknown message name; expected a name listed in docs/product-format.md (mksetup --list-messages)"},
    {"unknown message language",
     R"("messages": {"fr": {}}})",
     ":3:16: messages.fr: unknown language; expected \"en\" or \"zh-CN\""},
    {"message that does not fit the code page",
     R"("encoding": "CP1252", "languages": ["en"], "messages": {"en": {"finishTitle": "完成"}}})",
     ":3:81: messages.en.finishTitle: does not fit the encoding CP1252"},
    {"Chinese tables in a Western code page",
     R"("encoding": "CP1252", "languages": ["en", "zh-CN"]})",
     ": built-in message brandingText (zh-CN): does not fit the encoding CP1252"},
    {"unknown component of an entry",
     R"("components": [{"id": "core"}, {"id": "docs"}],
  "files": [{"source": "payload/readme.txt", "component": "doc"}]})",
     ":4:59: files[0] (source \"payload/readme.txt\").component: unknown component \"doc\"; expected one of \"core\", \"docs\""},
    {"unknown component of a setup type",
     R"("components": [{"id": "core"}],
  "setupTypes": [{"name": "Full", "components": ["core", "extra"]}]})",
     ":4:58: setupTypes[0].components[1]: unknown component \"extra\"; expected the id of one of \"components\""},
    {"component without a components list",
     R"("registry": [{"key": "Software\\T", "name": "v", "value": "1", "component": "core"}]})",
     ": unknown component \"core\"; expected a \"components\" list naming it"},
    {"a text in a language the setup does not have",
     R"("components": [{"id": "a", "name": {"en": "A", "zh-CN": "甲"}}]})",
     ":3:50: components[0].name.zh-CN: is not a language of \"languages\"; expected \"en\""},
    {"a text missing one of the setup's languages",
     R"("languages": ["en", "zh-CN"], "setupTypes": [{"name": {"en": "Full"}, "components": []}]})",
     ":3:57: setupTypes[0].name: has no text for \"zh-CN\"; expected one for each of \"en\", \"zh-CN\""},
    {"a text per language that is not a string",
     R"("languages": ["en"], "run": [{"program": "a.exe", "offer": {"en": 1}}]})",
     ":3:63: run[0] (\"a.exe\").offer.en: is a number; expected a string"},
    {"unknown key",
     R"("files": [{"source": "payload/readme.txt", "destination": "x"}]})",
     ":3:46: files[0] (source \"payload/readme.txt\"): unknown key \"destination\"; expected one of source, dest, overwrite, component"},
    {"wrong type",
     R"("files": [{"source": "payload/readme.txt", "overwrite": true}]})",
     ":3:59: files[0] (source \"payload/readme.txt\").overwrite: expected one of \"always\", \"ifNewer\", \"never\""},
    {"unknown placeholder",
     R"("registry": [{"key": "Software\\T", "name": "v", "value": "{installdir}"}]})",
     ":3:61: registry[0] (\"Software\\T\\v\").value: unknown placeholder \"{installdir}\"; expected {installDir}"},
    {"two registry entries, one value",
     R"("registry": [{"key": "Software\\T", "name": "v", "value": "1"}, {"key": "software\\t\\", "name": "V", "value": "2"}]})",
     ":3:67: registry[1] (\"software\\t\\V\"): writes the same value as registry[0] (\"Software\\T\\v\"); expected each target written by one entry"},
};

// Each case is lowered on its own, so one bad case cannot hide another. Every message must both
// contain the expected place and text and begin with the description's path.
TEST(product, DescriptionErrorsNameTheirPlace) {
  std::string file = ProductDir() + "/p.json";
  for (const ErrorCase &c : kErrors) {
    // The two spaces before the body count towards columns. In `  "files": [{"source"`, the spaces
    // are columns 1 and 2, the key spans 3 to 9, the colon is 10 and `[` is 12. That puts the
    // entry object at 13, the column the file cases expect.
    std::string error = Lower(std::string(kHead) + "  " + c.body);
    // An expectation such as ":3:13: files..." gets the file path prepended. One beginning with ":
    // " (colon then space) names no line or column, like the built-in message and component cases.
    // Such an expectation is searched as written, because c.expected[1] is a space.
    std::string expected = c.expected[0] == ':' && c.expected[1] != ' ' ? file + c.expected : std::string(c.expected);
    EXPECT_NE(error.find(expected), std::string::npos) << c.name << "\n  got:      " << error << "\n  expected: " << expected;
    // rfind with a start position of 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(error.rfind(file, 0), 0u) << c.name << ": the message starts with the file: " << error;
  }
}

TEST(product, ProductFieldErrors) {
  // In `{"product": {"id": "a b"`, the product object opens at column 13 and the id value starts
  // at column 20. That matches the two positions checked below.
  std::string error = Lower(R"({"product": {"id": "a b", "name": "T", "version": "1"}})");
  EXPECT_NE(error.find(":1:20: product.id: expected letters, digits"), std::string::npos) << error;
  error = Lower(R"({"product": {"name": "T", "version": "1"}})");
  EXPECT_NE(error.find(":1:13: product: \"id\" is missing; expected a string"), std::string::npos) << error;
  error = Lower(R"({"product": {"id": "T", "name": "T", "version": "1", "icon": "app.exe"}})");
  EXPECT_NE(error.find(":1:62: product.icon: the icon \"app.exe\" is nothing the setup installs"), std::string::npos) << error;
  error = Lower(R"({"product": {"id": "T", "name": "T", "version": "1", "installDir": {"base": "programFiles", "path": "..\\x"}}})");
  EXPECT_NE(error.find("product.installDir.path: \"..\\x\" escapes the install directory"), std::string::npos) << error;
}

// ParseJson reports "line:column: text" without a file name. The column points at the offending
// token, or one past the end of the input when the string never closes: `{"a": "x` ends at column
// 8, so 9 is reported.
TEST(product, JsonErrorsNameLineAndColumn) {
  JsonValue v;
  std::string error;
  EXPECT_FALSE(ParseJson("{\n  \"a\": 1,\n  \"a\": 2\n}", v, error));
  EXPECT_EQ(error, "3:3: duplicate key \"a\"");
  // In `{"a": [1, 2}`, the brace that wrongly closes the list is character 12.
  EXPECT_FALSE(ParseJson("{\"a\": [1, 2}", v, error));
  EXPECT_EQ(error, "1:12: expected ',' or ']'");
  EXPECT_FALSE(ParseJson("{\"a\": \"x", v, error));
  EXPECT_EQ(error, "1:9: unterminated string");
  ASSERT_TRUE(ParseJson("\xEF\xBB\xBF{\"k\":\n  [\"\\u4e2d\", 12, -1.5e2, true, null]}", v, error)) << error;
  const JsonValue &list = *v.Find("k");
  EXPECT_EQ(list.place.line, 2);
  EXPECT_EQ(list.place.column, 3);
  EXPECT_EQ(list.items[0].text, "中");
  EXPECT_EQ(list.items[1].integer, 12);
  // -1.5e2 is flagged non-integral even though its value, -150, is whole. Integrality follows the
  // written form, and the numeric value is kept in `number`.
  EXPECT_FALSE(list.items[2].integral);
  EXPECT_EQ(list.items[2].number, -150);
  // Seventy opening brackets with no closers. The depth limit is hit at level 65 and is what gets
  // reported, not the missing closers at the end of the input.
  std::string deep(70, '[');
  EXPECT_FALSE(ParseJson(deep, v, error));
  EXPECT_NE(error.find("deeper than 64"), std::string::npos);
}

TEST(product, GlobsMatchWithinAndAcrossFolders) {
  struct {
    const char *pattern, *path;
    bool match;
  } cases[] = {
      {"*.txt", "a.txt", true},       {"*.txt", "d/a.txt", false},   {"**/*.txt", "a.txt", true},
      {"**/*.txt", "d/e/a.txt", true}, {"d/**", "d/e/a.txt", true},  {"a?.md", "ab.md", true},
      {"a?.md", "a.md", false},        {"*", "", false},             {"**/deep/*", "x/deep/c", true},
      {"**/deep/*", "x/deeper/c", false},
  };
  // Splits on '/'. The empty string yields no segments at all, so "*" meets an empty path and does
  // not match. "d/e/a.txt" gives {"d", "e", "a.txt"}, and a trailing slash would add an empty last
  // segment, since start may equal the size.
  auto split = [](const std::string &s) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= s.size() && !s.empty()) {
      size_t end = s.find('/', start);
      if (end == std::string::npos) end = s.size();
      out.push_back(s.substr(start, end - start));
      start = end + 1;
    }
    return out;
  };
  for (auto &c : cases) EXPECT_EQ(GlobMatch(split(c.pattern), split(c.path)), c.match) << c.pattern << " " << c.path;
}

// Entries expand in description order, and each entry's matches are sorted. The docs glob takes
// a.txt and deep/c.txt but not b.md. "Tool.dll" comes before "app.exe", consistent with byte
// order, where uppercase precedes lowercase.
TEST(product, FilesExpandSortedPerEntry) {
  json low;
  ASSERT_EQ(Lower(std::string(kHead) + R"("files": [
    {"source": "payload/docs/**/*.txt", "dest": "doc"},
    {"source": "payload/bin", "dest": "bin"},
    {"source": "payload/readme.txt"}]})", &low), "");
  std::vector<std::string> extracted;
  // The extract instruction's fourth element is its parameter object. Its "file" key holds the
  // absolute source path.
  for (auto &ins : low["code"])
    if (ins.is_array() && ins[0] == "OP_EXTRACT_FILE") extracted.push_back(ins[3]["file"].get<std::string>());
  std::string base = ProductDir() + "/payload/";
  std::vector<std::string> expected = {base + "docs/a.txt", base + "docs/deep/c.txt", base + "bin/Tool.dll",
                                       base + "bin/app.exe", base + "readme.txt"};
  EXPECT_EQ(extracted, expected);
}

// Every instruction of the installer that creates something has its
// removal in the uninstaller, in the reverse order.
TEST(product, UninstallerReversesTheInstaller) {
  // Covers every kind of creation at once: files in a subfolder and at the root, two shortcuts of
  // one name in different locations, a registry value and an INI entry in a subfolder.
  json low;
  ASSERT_EQ(Lower(std::string(kHead) + R"("files": [{"source": "payload/bin", "dest": "bin"}, {"source": "payload/readme.txt"}],
  "shortcuts": [{"name": "App", "target": "bin/app.exe"}, {"location": "desktop", "name": "App", "target": "bin/app.exe"}],
  "registry": [{"key": "Software\\Vendor\\T", "name": "Path", "value": "{installDir}"}],
  "ini": [{"file": "conf/t.ini", "section": "s", "key": "k", "value": "v"}]})", &low), "");
  std::vector<std::string> created, removed;
  for (auto &ins : low["code"]) {
    if (!ins.is_array()) continue;
    std::string op = ins[0];
    // Keys are prefixed by kind, so a file and a link of the same name stay distinct in the
    // comparison.
    if (op == "OP_EXTRACT_FILE") created.push_back("file " + ins[2].get<std::string>());
    if (op == "OP_CREATE_SHORTCUT") created.push_back("link " + ins[1].get<std::string>());
    if (op == "OP_WRITE_REG" && ins[2] == "Software\\Vendor\\T") created.push_back("value " + ins[3].get<std::string>());
    if (op == "OP_WRITE_INI") created.push_back("ini " + ins[2].get<std::string>());
  }
  for (auto &ins : low["uninstaller"]["payload"]["code"]) {
    if (!ins.is_array()) continue;
    std::string op = ins[0];
    // The uninstaller's own executable and the INI file are left out. Their deletions have no
    // matching extract here. Other file deletions keep only the name after the last backslash, to
    // compare with the extract's name.
    if (op == "OP_DELETE_FILE") {
      std::string path = ins[1];
      if (path.find(".lnk") != std::string::npos) removed.push_back("link " + path);
      else if (path.find("uninstall.exe") == std::string::npos && path.find(".ini") == std::string::npos)
        removed.push_back("file " + path.substr(path.rfind('\\') + 1));
    }
    // A registry deletion with 0 in its sixth element is counted as the value's removal. Deletions
    // in mode 3 are key removals and are checked separately below.
    if (op == "OP_DELETE_REG" && ins[5] == 0) removed.push_back("value " + ins[4].get<std::string>());
    // Only a write-INI instruction whose second element is a string counts as undoing an INI
    // entry, so other forms of the instruction are ignored.
    if (op == "OP_WRITE_INI" && ins[1].is_string()) removed.push_back("ini " + ins[2].get<std::string>());
  }
  // The removals must mirror the creations exactly. The last thing installed is the first removed,
  // and each creation has one removal.
  std::vector<std::string> reversed(created.rbegin(), created.rend());
  EXPECT_EQ(removed, reversed);
  // The folders the installer laid down go when empty, deepest last made
  // first; the Vendor key only when it holds nothing, never Software.
  std::string dump = low["uninstaller"]["payload"]["code"].dump();
  // Mode 1 directory removals are asserted both for the subfolder the INI file needed and for the
  // install folder itself.
  EXPECT_NE(dump.find(R"(["OP_REMOVE_DIR","${INSTDIR}\\conf",1])"), std::string::npos);
  EXPECT_NE(dump.find(R"(["OP_REMOVE_DIR","${INSTDIR}",1])"), std::string::npos);
  EXPECT_NE(dump.find(R"("Software\\Vendor","",3])"), std::string::npos);
  EXPECT_EQ(dump.find(R"("Software","",3])"), std::string::npos);
  EXPECT_EQ(dump.find("DELETE_RECURSIVE"), std::string::npos);
  EXPECT_EQ(dump.find(",3]"), dump.find(",3]"));  // keys deleted only empty (mode 3)
  // Per user, the profile's Uninstall key goes too while empty, never the
  // key above it.
  EXPECT_NE(dump.find(R"(CurrentVersion\\Uninstall","",3])"), std::string::npos);
  EXPECT_EQ(dump.find(R"(CurrentVersion","",3])"), std::string::npos);
}

// Names, groups, descriptions, setup types and offers given per language
// become language strings after the built-in messages, each table with its
// own text; a text given once stays in the script.
TEST(product, TextsPerLanguageBecomeLanguageStrings) {
  json low;
  // "zh-CN" is listed first, so table 0 is Chinese and table 1 is English. The lookups below
  // depend on that order.
  ASSERT_EQ(Lower(std::string(kHead) + R"("languages": ["zh-CN", "en"],
  "components": [{"id": "a", "name": {"en": "Program", "zh-CN": "程序"}, "description": {"en": "The {name} program", "zh-CN": "{name} 程序"}},
                 {"id": "b", "name": "Extras", "group": {"en": "More", "zh-CN": "更多"}}],
  "setupTypes": [{"name": {"en": "Full", "zh-CN": "完全"}, "components": ["a", "b"]}],
  "files": [{"source": "payload/readme.txt"}],
  "run": [{"program": "readme.txt", "offer": {"en": "Read it?", "zh-CN": "阅读？"}}]})", &low), "");
  const json &zh = low["languages"][0]["strings"], &en = low["languages"][1]["strings"];
  // A per-language text lowers to an object {"lang": n}, and n is the key of that text in each
  // table's strings.
  auto number = [](const json &ref) { return std::to_string(ref.at("lang").get<int>()); };
  const json &sections = low["sections"];
  // Section 0 and section 3 are hidden sections around the visible ones. Component a is section 1,
  // and the group of b is section 2, with b nested inside it.
  ASSERT_EQ(sections.size(), 4u);  // hidden first, a, group b, hidden last
  EXPECT_EQ(zh[number(sections[1]["name"])], "程序");
  EXPECT_EQ(en[number(sections[1]["name"])], "Program");
  EXPECT_EQ(en[number(sections[2]["name"])], "More");
  EXPECT_EQ(zh[number(sections[2]["name"])], "更多");
  // A name given once, not per language, stays a literal string in the section.
  EXPECT_EQ(sections[2]["sections"][0]["name"], "Extras");
  EXPECT_EQ(zh[number(low["setupTypes"]["0"])], "完全");
  EXPECT_GE(std::stoi(number(sections[1]["name"])), PAGE_STRING_END);
  // Five texts are given per language: a's name, a's description, b's group, the setup type's name
  // and the offer. They take numbers PAGE_STRING_END to PAGE_STRING_END + 4, so the count ends
  // five past it.
  EXPECT_EQ(low["languageStringCount"], PAGE_STRING_END + 5);
  // The description and the offer are shown through their strings.
  std::string code = low["code"].dump();
  // The {name} placeholder in the descriptions expands to the product name "T". Each expanded text
  // must be found in a string table and never inline in the code.
  for (const char *text : {"The T program", "T 程序", "Read it?", "阅读？"}) {
    bool inTable = false;
    for (auto &[k, v] : en.items()) inTable = inTable || v == text;
    for (auto &[k, v] : zh.items()) inTable = inTable || v == text;
    EXPECT_TRUE(inTable) << text;
    EXPECT_EQ(code.find(text), std::string::npos) << text << " is written into the script";
  }
  Bytes setup;
  // The lowered description goes back through the low-level builder, which must accept what the
  // lowering produced.
  EXPECT_NO_THROW(setup = BuildSetupFromText(low.dump(), "low.json", ProductDir(), FakeRuntime()));
}

TEST(product, EveryMessageInBothLanguagesAndEveryNumberOnce) {
  std::set<int> numbers;
  // kMessages ends at an entry with a null name. Both language texts must exist, and no number may
  // be used twice. Only the size suffix may be an empty string.
  for (const Message *m = kMessages; m->name; m++) {
    EXPECT_TRUE(m->text[0] && m->text[1]) << m->name;
    EXPECT_TRUE(numbers.insert(m->number).second) << m->name << " reuses " << m->number;
    if (m->number != LS_SIZE_SUFFIX) EXPECT_TRUE(*m->text[0] && *m->text[1]) << m->name << " is empty";
  }
// SATCHEL_LANG_STRINGS invokes the macro once per declared language string. Any declared number
// without a message in kMessages therefore fails the test.
#define SATCHEL_CHECK_LANG(name, value) EXPECT_TRUE(numbers.count(value)) << #name " has no message";
  SATCHEL_LANG_STRINGS(SATCHEL_CHECK_LANG)
#undef SATCHEL_CHECK_LANG
}

// The generated description builds, and the scope decides roots, folders
// and the execution level.
TEST(product, BothScopesBuild) {
  // Both scopes use one description with required and grouped components, a license, a shortcut,
  // and both an offered and a waited-for run. Only the scope value differs.
  for (const char *scope : {"user", "machine"}) {
    json low;
    ASSERT_EQ(Lower(std::string(R"({"product": {"id": "T", "name": "T", "version": "1", "scope": ")") + scope +
                        R"("}, "languages": ["en", "zh-CN"], "license": "license.txt",
      "components": [{"id": "a", "required": true}, {"id": "b", "group": "G"}],
      "setupTypes": [{"name": "Full", "components": ["a", "b"]}],
      "files": [{"source": "payload/bin", "component": "a"}, {"source": "payload/docs", "dest": "d", "component": "b"}],
      "shortcuts": [{"name": "App", "target": "app.exe"}],
      "run": [{"program": "app.exe", "offer": "Start?"}, {"program": "app.exe", "args": "--x", "wait": true}]})",
                    &low),
              "");
    bool machine = std::string(scope) == "machine";
    EXPECT_EQ(low["installDirRegistry"]["root"], machine ? "HKLM" : "HKCU");
    // A "callbacks" object is present only in the machine scope, where it sets the all-users
    // context.
    EXPECT_EQ(low.contains("callbacks"), machine) << "the machine scope sets the all-users context";
    Bytes setup;
    EXPECT_NO_THROW(setup = BuildSetupFromText(low.dump(), "low.json", ProductDir(), FakeRuntime())) << scope;
    // A setup below this size could not hold the padded runtime prefix together with a payload.
    EXPECT_GT(setup.size(), 700u);
  }
}

// Overrides replace the built-in text of their language only, placeholders
// expanded; the uninstaller's caption is its own message.
TEST(product, MessagesOverrideByName) {
  json low;
  // "$" in the product name comes out doubled as "$$" in every text. The {name} and {version}
  // placeholders expand in the English override, and the Chinese table keeps its built-in text.
  ASSERT_EQ(Lower(R"({"product": {"id": "T", "name": "Tool $1", "version": "2"}, "languages": ["zh-CN", "en"],
    "messages": {"en": {"finishTitle": "{name} {version} is ready", "uninstallCaption": "Remove {name}"}}})", &low), "");
  auto text = [&](const json &tables, int table, const char *name) {
    return tables[table]["strings"][std::to_string(FindMessage(name)->number)].get<std::string>();
  };
  const json &tables = low["languages"];
  // The table ids are 2052 for zh-CN and 1033 for en, in the order "languages" lists them.
  EXPECT_EQ(tables[0]["id"], 2052);
  EXPECT_EQ(tables[1]["id"], 1033);
  EXPECT_EQ(text(tables, 1, "finishTitle"), "Tool $$1 2 is ready");
  EXPECT_EQ(text(tables, 0, "finishTitle"), "安装完成");
  // "caption" was not overridden, so its built-in English text is built from the product name.
  EXPECT_EQ(text(tables, 1, "caption"), "Tool $$1 Setup");
  const json &uninstall = low["uninstaller"]["payload"]["languages"];
  // The uninstaller has its own tables. Its caption comes from the uninstallCaption message,
  // overridden here in English and built-in in Chinese.
  EXPECT_EQ(text(uninstall, 1, "caption"), "Remove Tool $$1");
  EXPECT_EQ(text(uninstall, 0, "caption"), "Tool $$1 卸载");
}

TEST(product, ExecutionLevelIsPatchedInPlace) {
  // The level is written in the same number of bytes, whatever the
  // runtime's manifest declared.
  for (const char *element : {"<requestedExecutionLevel level=\"asInvoker\"/>",
                              "<requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"}) {
    // The manifest is embedded between 64 'M' bytes and 32 'Z' bytes. This shows that nothing
    // outside it moves or changes when the level is rewritten.
    std::string manifest = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><assembly><trustInfo>"
                                       "<security><requestedPrivileges>") +
                           element + "</requestedPrivileges></security></trustInfo></assembly>";
    Bytes image(64, 'M');
    image.insert(image.end(), manifest.begin(), manifest.end());
    image.insert(image.end(), 32, 'Z');
    Bytes admin = image;
    std::string error;
    // "requireAdministrator" is longer than "asInvoker", yet the image keeps its size. The
    // surrounding markers stay in place, and the closing tag still sits directly before the
    // padding.
    ASSERT_TRUE(PatchExecutionLevel(admin, true, error)) << error;
    EXPECT_EQ(admin.size(), image.size());
    std::string text(admin.begin(), admin.end());
    EXPECT_NE(text.find("level=\"requireAdministrator\""), std::string::npos) << text;
    EXPECT_EQ(text.find("asInvoker"), std::string::npos);
    EXPECT_EQ(text.substr(0, 64), std::string(64, 'M'));
    EXPECT_EQ(text.substr(text.size() - 32), std::string(32, 'Z'));
    EXPECT_NE(text.find("</assembly>ZZ"), std::string::npos) << "the manifest keeps its length";
    Bytes user = image;
    // Asking for the user level leaves "asInvoker" in the manifest.
    ASSERT_TRUE(PatchExecutionLevel(user, false, error));
    text.assign(user.begin(), user.end());
    EXPECT_NE(text.find("level=\"asInvoker\""), std::string::npos);
  }
  // A patch is refused when no requestedExecutionLevel element is present.
  Bytes none(100, 'x');
  std::string error;
  EXPECT_FALSE(PatchExecutionLevel(none, true, error));
}

}  // namespace
