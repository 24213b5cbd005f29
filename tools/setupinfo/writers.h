// The report held whole (tests and small files) and replayed.
#ifndef SATCHEL_TOOLS_WRITERS_H
#define SATCHEL_TOOLS_WRITERS_H

#include "inspect.h"

namespace satchel {

class TreeWriter : public ReportWriter {
 public:
  nlohmann::json root;
  void Key(const std::string &key) override;
  void Value(const nlohmann::json &value) override;
  void BeginObject() override;
  void BeginArray() override;
  void End() override;

 private:
  nlohmann::json *Slot();
  std::vector<nlohmann::json *> stack_;
  std::string key_;
};

// Sends a report held whole to `out` as the inspector would (level 0: a setup).
void Replay(const nlohmann::json &report, ReportWriter &out, int level = 0);

}  // namespace satchel

#endif
