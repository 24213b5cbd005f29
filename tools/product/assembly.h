// Instructions with typed operands, checked against the operand kinds of the
// opcode list (format/opcodes.h) as they are emitted, and labels. The
// product's lowering emits through it; it writes the low-level description's
// "code" list, which the builder encodes (resolving the labels).
#ifndef SATCHEL_TOOLS_PRODUCT_ASSEMBLY_H
#define SATCHEL_TOOLS_PRODUCT_ASSEMBLY_H

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace satchel {

struct Operand {
  enum Kind { NONE, TEXT, INT, VAR, LABEL, FILE_DATA, LANG, RAW } kind = NONE;
  std::string text;   // TEXT (escape syntax), LABEL, FILE_DATA (path)
  int64_t value = 0;  // INT, VAR, LANG
};

Operand Text(const std::string &escaped);
Operand Int(int64_t value);
Operand Var(int number);
Operand Label(const std::string &name);
Operand FileData(const std::string &path);
Operand Lang(int number);
// A stored operand word as is (0: the empty string, no operand).
Operand Raw(int64_t value);
Operand None();

struct Assembly {
  nlohmann::json code = nlohmann::json::array();
  std::vector<std::string> labels;

  // Throws std::logic_error when an operand does not suit its parameter's
  // kind or a label is defined twice.
  void Emit(int opcode, std::vector<Operand> operands);
  void Define(const std::string &label);
  // A fresh label name with the prefix.
  std::string NewLabel(const std::string &prefix);
  int counter = 0;
};

// The JSON form of an operand in the low-level description.
nlohmann::json OperandJson(const Operand &o);

}  // namespace satchel

#endif
