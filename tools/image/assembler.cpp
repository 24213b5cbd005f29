/*
 * Turns typed operands into instruction words in a SetupImage. Emit checks each operand against
 * the kind letter its parameter has in the opcode list and appends the instruction. Label records
 * names against instruction indexes, and Emit queues each reference to a label as a fixup. Labels
 * may be defined before or after the code that names them, so Resolve must run after the last Emit
 * to write each queued target.
 */
#include "assembler.h"

#include "../../format/opcodes.h"
#include "../../format/records.h"

namespace satchel {

namespace {

// One case per opcode of SATCHEL_OPCODES, returning its string of kind letters; a number outside
// the list yields nullptr, which Emit reports as an unknown opcode.
const char *KindsOf(int opcode) {
  switch (opcode) {
#define SATCHEL_ASM_KINDS(num, name, family, kinds) \
  case num: return kinds;
    SATCHEL_OPCODES(SATCHEL_ASM_KINDS)
#undef SATCHEL_ASM_KINDS
  }
  return nullptr;
}

const char *KindName(AsmOperand::Kind k) {
  // Indexed by AsmOperand::Kind, so the names must keep the enum's order.
  static const char *const names[] = {"nothing", "a raw word", "a string", "a number", "a variable",
                                      "a literal", "a jump target", "a data item"};
  return names[k];
}

}  // namespace

bool AsmAccepts(char kind, AsmOperand::Kind k) {
  // A raw or absent operand suits every parameter, even a '-' one that takes nothing.
  if (k == AsmOperand::RAW || k == AsmOperand::ABSENT) return true;
  switch (kind) {
    case 's':
    case 'p': return k == AsmOperand::STRING;
    case 'n': return k == AsmOperand::STRING || k == AsmOperand::NUMBER;
    // x: what the operand is depends on another parameter.
    case 'x': return k == AsmOperand::STRING || k == AsmOperand::NUMBER || k == AsmOperand::DATA || k == AsmOperand::LITERAL;
    case 'v': return k == AsmOperand::VARIABLE;
    case 'i': return k == AsmOperand::LITERAL;
    case 't': return k == AsmOperand::TARGET;
    case 'd': return k == AsmOperand::DATA;
    default: return false;
  }
}

bool Assembler::Label(const std::string &name, std::string &error, int index) {
  if (index < 0) index = (int)image.code.size();
  // emplace leaves an existing entry alone, so a second definition keeps the first index and
  // fails.
  if (!image.labels.emplace(name, index).second) {
    error = "label \"" + name + "\" defined twice";
    return false;
  }
  return true;
}

bool Assembler::Emit(int opcode, const std::vector<AsmOperand> &operands, std::string &error) {
  const char *kinds = KindsOf(opcode);
  if (!kinds) {
    error = "unknown opcode " + std::to_string(opcode);
    return false;
  }
  if (operands.size() > 6) {
    error = "at most 6 parameters";
    return false;
  }
  Instruction ins{};
  ins.opcode = opcode;
  for (size_t k = 0; k < operands.size(); k++) {
    const AsmOperand &o = operands[k];
    if (!AsmAccepts(kinds[k], o.kind)) {
      error = "param " + std::to_string(k) + ": " + KindName(o.kind) + " where the opcode takes " +
              (kinds[k] == '-' ? std::string("no parameter") : std::string("kind '") + kinds[k] + "'");
      return false;
    }
    if (o.kind == AsmOperand::VARIABLE && (o.value < 0 || o.value >= VAR_COUNT)) {
      error = "param " + std::to_string(k) + ": variable " + std::to_string(o.value) + " outside 0..39";
      return false;
    }
    // The fixup records the index this instruction gets at the push_back below; its word keeps
    // `value` until Resolve overwrites it.
    if (o.kind == AsmOperand::TARGET && !o.label.empty()) fixups.push_back({image.code.size(), (int)k, o.label});
    ins.params[k] = o.value;
  }
  image.code.push_back(ins);
  return true;
}

bool Assembler::Resolve(std::string &error) {
  for (const Fixup &f : fixups) {
    auto it = image.labels.find(f.label);
    if (it == image.labels.end()) {
      error = "code " + std::to_string(f.instruction) + " param " + std::to_string(f.param) + ": unknown label \"" +
              f.label + "\"";
      return false;
    }
    // The word is the label's index plus one: a label at instruction 4 is stored as 5.
    image.code[f.instruction].params[f.param] = it->second + 1;
  }
  // Emptied so that a later Resolve does not apply the same fixups again.
  fixups.clear();
  return true;
}

}  // namespace satchel
