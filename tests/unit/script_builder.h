// Builds a script header item with the builder's own SetupImage and loads it
// as the runtime would, so unit tests can run expansion, selection and code
// against the real layout.
#ifndef SATCHEL_SCRIPT_BUILDER_H
#define SATCHEL_SCRIPT_BUILDER_H

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "image/setup_image.h"
#include "support.h"

// The image's header, code, sections, pages and colours are filled directly;
// language texts are kept apart and stored when the item is laid out.
struct ScriptBuilder : satchel::SetupImage {
  struct Language {
    uint16_t id;
    uint32_t dialogIdOffset, rightToLeft;
    std::map<int, std::string> texts;
  };
  std::vector<Language> languageTexts;
  int languageStrings = 40;
  std::vector<uint8_t> item;  // the loaded bytes (kept alive while loaded)

  ScriptBuilder() {
    // As the builder's defaults: no background window, default list colours.
    header.bgTopColor = header.bgBottomColor = header.bgTextColor = 0xFFFFFFFF;
    header.listBgColor = header.listTextColor = -1;
  }

  // Stored bytes as they go into the strings block (StringCode bytes
  // included). Each call stores a new copy, so every offset is distinct.
  int32_t Str(const std::string &bytes) {
    std::string &pool = strings.bytes;
    int32_t offset = (int32_t)pool.size();
    pool += bytes;
    pool += '\0';
    return offset;
  }
  static std::string VarCode(int n) {
    return std::string{(char)SC_VARIABLE, (char)(0x80 | (n & 0x7F)), (char)(0x80 | (n >> 7))};
  }
  static std::string LangCode(int n) {
    return std::string{(char)SC_LANG_STRING, (char)(0x80 | (n & 0x7F)), (char)(0x80 | (n >> 7))};
  }
  static std::string FolderCode(int o1, int o2) {
    return std::string{(char)SC_SHELL_FOLDER, (char)o1, (char)o2};
  }

  int Emit(int32_t op, int32_t p0 = 0, int32_t p1 = 0, int32_t p2 = 0, int32_t p3 = 0,
           int32_t p4 = 0, int32_t p5 = 0) {
    code.push_back(Instruction{op, {p0, p1, p2, p3, p4, p5}});
    return (int)code.size() - 1;
  }

  int AddSection(const std::string &text, uint32_t flags, int32_t codeEntry = -1,
                 uint32_t setupTypes = 0, uint32_t sizeKb = 0, int32_t name = 0) {
    SectionRecord s{};
    s.name = name;
    s.flags = flags;
    s.codeEntry = codeEntry;
    s.setupTypes = setupTypes;
    s.sizeKb = sizeKb;
    std::strncpy(s.text, text.c_str(), sizeof s.text - 1);
    sections.push_back(s);
    return (int)sections.size() - 1;
  }

  void AddLanguage(uint16_t id, std::map<int, std::string> texts = {}, uint32_t rtl = 0,
                   uint32_t dialogIdOffset = 0) {
    languageTexts.push_back(Language{id, dialogIdOffset, rtl, std::move(texts)});
  }

  // Lays the image out (language texts appended to the strings) and loads
  // the item. Returns PrepareScriptHeader's result.
  int Load(uint32_t payloadFlags = 0) {
    if (languageTexts.empty()) AddLanguage(1033);
    satchel::SetupImage laid = *this;
    laid.languageStringCount = (uint32_t)languageStrings;
    for (const Language &l : languageTexts) {
      satchel::LanguageImage table;
      table.id = l.id;
      table.dialogIdOffset = l.dialogIdOffset;
      table.rightToLeft = l.rightToLeft;
      for (auto &[k, text] : l.texts) {
        table.strings[k] = (int32_t)laid.strings.bytes.size();
        laid.strings.bytes += text;
        laid.strings.bytes += '\0';
      }
      laid.languages.push_back(table);
    }
    satchel::Bytes out = satchel::ScriptHeaderItem(laid);
    header.langTableSize = LANG_TABLE_FIXED + 4 * (uint32_t)languageStrings;
    item = out;
    item.resize(out.size() + HEADER_GUARD_BYTES, 0);
    int result = PrepareScriptHeader(item.data(), (uint32_t)out.size(), payloadFlags, 0);
    if (result == 0) gScript.language = GetLanguageTable(0);
    return result;
  }
};

#endif
