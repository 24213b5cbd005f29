/*
 * Builds the "code" list of the low-level description as JSON. Typed operands come from small
 * constructors. Emit checks each operand against its opcode's per-parameter kinds string and
 * appends one instruction array, while Define appends label markers into the same list. A table
 * filled from the SATCHEL_OPCODES list on first use maps opcode numbers to names and kinds.
 * Operand kinds are translated to the assembler's kinds, so the acceptance test here is the
 * assembler's own. Labels are recorded and checked for duplicates only; turning them into
 * addresses happens when the list is encoded.
 */
#include "assembly.h"

#include <stdexcept>

#include "../../format/opcodes.h"
#include "../image/assembler.h"

namespace satchel {

namespace {

struct OpInfo {
  const char *name;
  const char *kinds;
};

// The table is filled on the first call; numbers in range that the list leaves undefined keep a
// null name, which Emit rejects like an out-of-range number.
const OpInfo *Info(int opcode) {
  static OpInfo table[OP_LAST + 1] = {};
  static bool ready = false;
  if (!ready) {
#define SATCHEL_OPINFO(num, name, family, kinds) table[num] = {#name, kinds};
    SATCHEL_OPCODES(SATCHEL_OPINFO)
#undef SATCHEL_OPINFO
    ready = true;
  }
  if (opcode < OP_FIRST || opcode > OP_LAST) return nullptr;
  return &table[opcode];
}

// The assembler's operand kind of a product operand in a parameter of kind
// `kind`: an integer is a number where the runtime parses text, a literal
// where it reads the word, a continuation where it jumps.
AsmOperand::Kind AsmKind(char kind, Operand::Kind k) {
  switch (k) {
    case Operand::NONE: return AsmOperand::ABSENT;
    case Operand::RAW: return AsmOperand::RAW;
    case Operand::TEXT:
    case Operand::LANG: return AsmOperand::STRING;
    case Operand::VAR: return AsmOperand::VARIABLE;
    case Operand::FILE_DATA: return AsmOperand::DATA;
    case Operand::LABEL: return kind == 'd' ? AsmOperand::DATA : AsmOperand::TARGET;
    // For example, an INT in an 'n' parameter becomes NUMBER, in a 't' parameter a TARGET, and in
    // any other a LITERAL word.
    case Operand::INT: return kind == 'n' ? AsmOperand::NUMBER : kind == 't' ? AsmOperand::TARGET : AsmOperand::LITERAL;
  }
  return AsmOperand::ABSENT;
}

}  // namespace

// VAR and LANG keep their number in `value`, like INT and RAW; TEXT, LABEL and FILE_DATA keep
// theirs in `text`.
Operand Text(const std::string &escaped) { return {Operand::TEXT, escaped, 0}; }
Operand Int(int64_t value) { return {Operand::INT, "", value}; }
Operand Var(int number) { return {Operand::VAR, "", number}; }
Operand Label(const std::string &name) { return {Operand::LABEL, name, 0}; }
Operand FileData(const std::string &path) { return {Operand::FILE_DATA, path, 0}; }
Operand Lang(int number) { return {Operand::LANG, "", number}; }
Operand Raw(int64_t value) { return {Operand::RAW, "", value}; }
Operand None() { return {}; }

// TEXT and LABEL both become plain strings, and INT and VAR plain numbers, so the encoder tells
// them apart by the parameter's kind. An absent operand becomes 0.
nlohmann::json OperandJson(const Operand &o) {
  switch (o.kind) {
    case Operand::TEXT: return o.text;
    case Operand::INT:
    case Operand::VAR: return o.value;
    case Operand::LABEL: return o.text;
    case Operand::FILE_DATA: return {{"file", o.text}};
    case Operand::LANG: return {{"lang", o.value}};
    case Operand::RAW: return {{"raw", o.value}};
    default: return 0;
  }
}

void Assembly::Emit(int opcode, std::vector<Operand> operands) {
  const OpInfo *info = Info(opcode);
  if (!info || !info->name) throw std::logic_error("no opcode " + std::to_string(opcode));
  if (operands.size() > 6) throw std::logic_error(std::string(info->name) + ": more than six operands");
  // Padding with NONE lets every one of the six slots be checked, so a missing required operand is
  // caught like a wrong one.
  operands.resize(6);
  // Trailing unused parameters are left out of the JSON form.
  size_t used = 0;
  for (size_t i = 0; i < 6; i++) {
    // The same rule as the assembler's, which encodes the low-level form.
    if (!AsmAccepts(info->kinds[i], AsmKind(info->kinds[i], operands[i].kind)))
      throw std::logic_error(std::string(info->name) + " p" + std::to_string(i) + ": operand does not suit kind '" +
                             info->kinds[i] + "'");
    // An absent operand is accepted only where the kinds string has '-' or has ended.
    if (operands[i].kind == Operand::NONE && info->kinds[i] != '-' && info->kinds[i] != 0)
      throw std::logic_error(std::string(info->name) + " p" + std::to_string(i) + ": missing operand");
    // For operands {Var, None, Int}, `used` ends at 3, so the JSON carries the name and three
    // operands, with 0 in the middle.
    if (operands[i].kind != Operand::NONE) used = i + 1;
  }
  nlohmann::json ins = nlohmann::json::array({info->name});
  for (size_t i = 0; i < used; i++) ins.push_back(OperandJson(operands[i]));
  code.push_back(ins);
}

// The marker sits in the same list as the instructions, so its position is the label's place in
// the code.
void Assembly::Define(const std::string &label) {
  for (auto &l : labels)
    if (l == label) throw std::logic_error("label " + label + " defined twice");
  labels.push_back(label);
  code.push_back({{"label", label}});
}

// One counter serves every prefix and is incremented before use, so successive calls give
// "skip_1", then "key_kept_2".
std::string Assembly::NewLabel(const std::string &prefix) { return prefix + "_" + std::to_string(++counter); }

}  // namespace satchel
