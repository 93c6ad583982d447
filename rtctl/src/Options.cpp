/*
 * Collects a subcommand's options with their handlers, then runs those handlers as parse() walks
 * the words from left to right.
 */
#include "Options.h"

#include "Text.h"

namespace rtctl {

bool isOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

OptionParser& OptionParser::flag(const std::string& name, Flag handler) {
  options_.push_back({name, std::move(handler), nullptr});
  return *this;
}

OptionParser& OptionParser::value(const std::string& name, Value handler) {
  options_.push_back({name, nullptr, std::move(handler)});
  return *this;
}

OptionParser& OptionParser::dashOperandsWhen(std::function<bool()> when) {
  dashOperand_ = std::move(when);
  return *this;
}

void OptionParser::parse(const std::vector<std::string>& args) const {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const Option* known = nullptr;
    for (const Option& o : options_) {
      // On a duplicate name the option registered first wins.
      if (o.name == a) {
        known = &o;
        break;
      }
    }
    if (known && known->value) {
      if (i + 1 >= args.size()) {
        throw usage("option " + a + " needs a value");
      }
      // The next word is taken unseen, even one starting with '-': "-i -x" gives -i the value
      // "-x".
      known->value(args[++i]);
    } else if (known) {
      // Asked anew for each unknown dashed word, so operands handled earlier can change the
      // answer.
      known->flag();
    } else if (isOption(a) && !(dashOperand_ && dashOperand_())) {
      throw usage("unknown option " + a);
    } else {
      operand_(a);
    }
  }
}

}  // namespace rtctl
