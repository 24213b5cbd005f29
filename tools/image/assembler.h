// The assembler: instructions with typed operands, each checked against its
// parameter's kind in the opcode list (format/opcodes.h), and labels
// resolved once the code is complete. Front ends (the low-level JSON
// description, the product form through it, tests) turn their syntax into
// these operands; the assembler alone decides what a kind accepts and writes
// the instruction words into the SetupImage.
#ifndef SATCHEL_TOOLS_ASSEMBLER_H
#define SATCHEL_TOOLS_ASSEMBLER_H

#include <string>
#include <vector>

#include "setup_image.h"

namespace satchel {

struct AsmOperand {
  enum Kind {
    ABSENT,    // not written: the word stays 0
    RAW,       // a stored word, as is (any kind)
    STRING,    // a string reference: a strings-block offset or -(k+1) for language string k
    NUMBER,    // an integer operand the runtime parses from text: the offset of its stored text
    VARIABLE,  // a variable number 0..39
    LITERAL,   // a literal integer
    TARGET,    // a jump target: `label` (its entry + 1), or `value` as the continuation itself
    DATA,      // a data-item offset
  } kind = ABSENT;
  int32_t value = 0;
  std::string label;  // TARGET with a label
};

// True when a parameter of kind `kind` (a letter of format/opcodes.h) takes
// an operand of `operand`'s kind.
bool AsmAccepts(char kind, AsmOperand::Kind operand);

struct Assembler {
  SetupImage &image;
  struct Fixup {
    size_t instruction;
    int param;
    std::string label;
  };
  std::vector<Fixup> fixups;

  explicit Assembler(SetupImage &target) : image(target) {}

  // Defines `name` at instruction `index` (the next one by default). False
  // with `error` when it is defined already.
  bool Label(const std::string &name, std::string &error, int index = -1);
  // Appends the instruction. False with `error` ("param K: ...") when an
  // operand does not suit its parameter's kind or the opcode is unknown.
  bool Emit(int opcode, const std::vector<AsmOperand> &operands, std::string &error);
  // Fills in the label targets. False with `error` naming the first unknown
  // label and its instruction.
  bool Resolve(std::string &error);
};

}  // namespace satchel

#endif
