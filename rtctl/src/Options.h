// The options of a subcommand: one pass over its arguments, in order.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace rtctl {

// "-x" or "--xyz"; a lone "-" is not an option.
bool isOption(const std::string& word);

// A known option runs its handler (with the next argument as its value when
// it takes one), any other option is refused with usage() ("unknown option
// -x"), the other words are operands, in order. Handlers may throw; the
// first error ends the pass.
class OptionParser {
 public:
  using Flag = std::function<void()>;
  using Value = std::function<void(const std::string&)>;

  explicit OptionParser(Value operand) : operand_(std::move(operand)) {}

  OptionParser& flag(const std::string& name, Flag handler);
  // Without a next argument: usage() "option -x needs a value".
  OptionParser& value(const std::string& name, Value handler);
  // While `when` holds, a word that looks like an option but is none of the
  // known ones is an operand (a value that may start with '-').
  OptionParser& dashOperandsWhen(std::function<bool()> when);

  void parse(const std::vector<std::string>& args) const;

 private:
  struct Option {
    std::string name;
    Flag flag;
    Value value;  // set for an option that takes a value
  };
  std::vector<Option> options_;
  Value operand_;
  std::function<bool()> dashOperand_;
};

}  // namespace rtctl
