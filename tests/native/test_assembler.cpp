// The assembler: operands checked against the opcode list's kinds, labels
// resolved after the code is complete.
#include <gtest/gtest.h>

#include "../../format/opcodes.h"
#include "image/assembler.h"

using namespace satchel;

namespace {

// Builds an operand with only the fields the cases use; the label defaults to empty, so operands
// given by value carry no label for Resolve to look up.
AsmOperand Op(AsmOperand::Kind kind, int32_t value = 0, const std::string &label = "") {
  AsmOperand o;
  o.kind = kind;
  o.value = value;
  o.label = label;
  return o;
}

// Each case emits one instruction into a fresh image. A raw operand is accepted where the opcode
// takes no parameter (OP_RETURN) and in a variable slot (-1). A numbered variable must lie within
// 0..39, and kind mismatches are named by parameter index and the opcode's kind letter.
TEST(assembler, OperandsMustSuitTheirKinds) {
  struct {
    int opcode;
    std::vector<AsmOperand> operands;
    // Null means Emit must succeed; otherwise Emit must fail and report exactly this text.
    const char *error;  // null: accepted
  } cases[] = {
      {OP_CREATE_DIR, {Op(AsmOperand::STRING, 4), Op(AsmOperand::LITERAL, 1)}, nullptr},
      {OP_CREATE_DIR, {Op(AsmOperand::LITERAL, 4)}, "param 0: a literal where the opcode takes kind 'p'"},
      {OP_CREATE_DIR, {Op(AsmOperand::STRING, 4), Op(AsmOperand::STRING, 8)}, "param 1: a string where the opcode takes kind 'i'"},
      {OP_RETURN, {Op(AsmOperand::LITERAL, 1)}, "param 0: a literal where the opcode takes no parameter"},
      {OP_RETURN, {Op(AsmOperand::RAW, 7)}, nullptr},
      {OP_JUMP, {Op(AsmOperand::STRING, 4)}, "param 0: a string where the opcode takes kind 't'"},
      {OP_STR_LEN, {Op(AsmOperand::VARIABLE, 40), Op(AsmOperand::STRING, 4)}, "param 0: variable 40 outside 0..39"},
      {OP_STR_LEN, {Op(AsmOperand::RAW, -1), Op(AsmOperand::STRING, 4)}, nullptr},
      {OP_INT_OP, {Op(AsmOperand::VARIABLE, 1), Op(AsmOperand::NUMBER, 4), Op(AsmOperand::STRING, 8)}, nullptr},
      {OP_EXTRACT_FILE, {Op(AsmOperand::LITERAL), Op(AsmOperand::STRING, 4), Op(AsmOperand::STRING, 8)},
       "param 2: a string where the opcode takes kind 'd'"},
      {99, {}, "unknown opcode 99"},
  };
  // A new image and assembler per case, so the code size checked below reflects this one Emit
  // only.
  for (auto &c : cases) {
    SetupImage image;
    Assembler a(image);
    std::string error;
    bool ok = a.Emit(c.opcode, c.operands, error);
    EXPECT_EQ(ok, c.error == nullptr) << c.opcode << ": " << error;
    if (c.error) EXPECT_EQ(error, c.error);
    // A refused instruction leaves the code empty; an accepted one adds exactly one entry.
    EXPECT_EQ(image.code.size(), ok ? 1u : 0u);
  }
}

TEST(assembler, LabelsResolveForwardAndBackward) {
  SetupImage image;
  Assembler a(image);
  std::string error;
  ASSERT_TRUE(a.Label("top", error));
  // "end" is not yet defined here: the forward reference stays pending until Resolve.
  ASSERT_TRUE(a.Emit(OP_JUMP, {Op(AsmOperand::TARGET, 0, "end")}, error)) << error;
  ASSERT_TRUE(a.Emit(OP_JUMP, {Op(AsmOperand::TARGET, 0, "top")}, error)) << error;
  // A target given by value with no label keeps its raw value, -5, through Resolve.
  ASSERT_TRUE(a.Emit(OP_JUMP, {Op(AsmOperand::TARGET, -5)}, error)) << error;
  ASSERT_TRUE(a.Label("end", error));
  ASSERT_TRUE(a.Emit(OP_RETURN, {}, error));
  // Redefining a label fails even after other code follows, and Resolve below still succeeds.
  EXPECT_FALSE(a.Label("top", error));
  EXPECT_EQ(error, "label \"top\" defined twice");
  ASSERT_TRUE(a.Resolve(error)) << error;
  // A target is the entry plus one (0 continues with the next instruction).
  EXPECT_EQ(image.code[0].params[0], 4);
  EXPECT_EQ(image.code[1].params[0], 1);
  EXPECT_EQ(image.code[2].params[0], -5);
  // Emit accepts an unknown label; only Resolve reports it, naming this jump at code index 4,
  // after OP_RETURN.
  ASSERT_TRUE(a.Emit(OP_JUMP, {Op(AsmOperand::TARGET, 0, "nowhere")}, error));
  EXPECT_FALSE(a.Resolve(error));
  EXPECT_EQ(error, "code 4 param 0: unknown label \"nowhere\"");
}

}  // namespace
