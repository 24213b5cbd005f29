// Builds a script header item in memory and loads it as the runtime would,
// so unit tests can run expansion, selection and code against a real layout.
#ifndef SATCHEL_SCRIPT_BUILDER_H
#define SATCHEL_SCRIPT_BUILDER_H

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "support.h"

struct ScriptBuilder {
  ScriptHeader header{};
  std::string strings{std::string(1, '\0')};  // starts with the empty string
  std::vector<Instruction> code;
  std::vector<SectionRecord> sections;
  std::vector<PageRecord> pages;
  struct Language {
    uint16_t id;
    uint32_t dialogIdOffset, rightToLeft;
    std::map<int, std::string> texts;
  };
  std::vector<Language> languages;
  int languageStrings = 40;
  std::vector<ControlColors> colors;
  std::vector<uint8_t> item;  // the loaded bytes (kept alive while loaded)

  ScriptBuilder() {
    for (int &c : header.callbacks) c = -1;
    // As the builder's defaults: no background window, default list colours.
    header.bgTopColor = header.bgBottomColor = header.bgTextColor = 0xFFFFFFFF;
    header.listBgColor = header.listTextColor = -1;
  }

  // Stored bytes as they go into the strings block (StringCode bytes included).
  int32_t Str(const std::string &bytes) {
    int32_t offset = (int32_t)strings.size();
    strings += bytes;
    strings += '\0';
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
    languages.push_back(Language{id, dialogIdOffset, rtl, std::move(texts)});
  }

  // Lays the blocks out after the fixed part and loads the item.
  // Returns PrepareScriptHeader's result.
  int Load(uint32_t payloadFlags = 0) {
    if (languages.empty()) AddLanguage(1033);
    std::vector<uint8_t> out(sizeof(ScriptHeader));
    auto place = [&](int block, const void *data, size_t bytes, uint32_t count) {
      header.blocks[block].offset = (uint32_t)out.size();
      header.blocks[block].count = count;
      const uint8_t *p = (const uint8_t *)data;
      out.insert(out.end(), p, p + bytes);
    };
    place(BLOCK_PAGES, pages.data(), pages.size() * sizeof(PageRecord), (uint32_t)pages.size());
    place(BLOCK_SECTIONS, sections.data(), sections.size() * sizeof(SectionRecord),
          (uint32_t)sections.size());
    place(BLOCK_INSTRUCTIONS, code.data(), code.size() * sizeof(Instruction), (uint32_t)code.size());
    std::string stringsCopy = strings;
    std::vector<uint8_t> tables;
    header.langTableSize = LANG_TABLE_FIXED + 4 * languageStrings;
    std::vector<std::pair<size_t, std::string>> pending;
    for (auto &l : languages) {
      size_t at = tables.size();
      tables.resize(at + header.langTableSize);
      std::memcpy(&tables[at], &l.id, 2);
      std::memcpy(&tables[at + 2], &l.dialogIdOffset, 4);
      std::memcpy(&tables[at + 6], &l.rightToLeft, 4);
      for (auto &[k, text] : l.texts) {
        uint32_t offset = (uint32_t)stringsCopy.size();
        stringsCopy += text;
        stringsCopy += '\0';
        std::memcpy(&tables[at + LANG_TABLE_FIXED + 4 * k], &offset, 4);
      }
    }
    place(BLOCK_STRINGS, stringsCopy.data(), stringsCopy.size(), 0);
    place(BLOCK_LANGTABLES, tables.data(), tables.size(), (uint32_t)languages.size());
    place(BLOCK_CTLCOLORS, colors.data(), colors.size() * sizeof(ControlColors), 0);
    uint8_t font[BGFONT_SIZE] = {};
    place(BLOCK_BGFONT, font, sizeof font, 0);
    header.blocks[BLOCK_DATA] = {0, 0};
    std::memcpy(out.data(), &header, sizeof header);
    item = out;
    item.resize(out.size() + HEADER_GUARD_BYTES, 0);
    int result = PrepareScriptHeader(item.data(), (uint32_t)out.size(), payloadFlags, 0);
    if (result == 0) gScript.language = GetLanguageTable(0);
    return result;
  }
};

#endif
