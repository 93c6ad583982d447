/*
 * Keeps settings as a tree of named nodes, each with a value and a default, addressed by dotted
 * keys. Reads go through findNode, which adds nothing, while writes go through getNode, which
 * creates the nodes that are missing along the path. An empty value counts as unset, so reads fall
 * back to the default. Text enters through load, splitKeyValue and unescape, and leaves through
 * store and escape. Each node owns its children in leaf_; leafView_ holds the same pointers raw,
 * so both have to change together.
 */
#include <coil/Properties.h>

#include <istream>
#include <ostream>

namespace coil {
namespace {
std::string trim(const std::string& s) {
  const char* ws = " \t\r\n\f\v";
  std::string::size_type b = s.find_first_not_of(ws);
  // Text made only of blanks leaves here, which keeps npos out of the substr arithmetic below.
  if (b == std::string::npos) {
    return std::string();
  }
  std::string::size_type e = s.find_last_not_of(ws);
  return s.substr(b, e - b + 1);
}

// Splits a dotted key into its parts; "\." is a literal dot.
std::vector<std::string> splitKey(const std::string& key) {
  std::vector<std::string> parts;
  std::string cur;
  for (std::string::size_type i = 0; i < key.size(); ++i) {
    char c = key[i];
    if (c == '\\' && i + 1 < key.size() && key[i + 1] == '.') {
      cur += '.';
      ++i;
    } else if (c == '.') {
      parts.push_back(trim(cur));
      cur.clear();
    } else {
      cur += c;
    }
  }
  // Runs even when cur is empty, so "a." gives "a" and "", and an empty key gives one empty part.
  // findNode and getNode therefore test for an empty key first.
  parts.push_back(trim(cur));
  return parts;
}

std::string unescape(const std::string& s) {
  std::string out;
  for (std::string::size_type i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size()) {
      char n = s[++i];
      switch (n) {
        case 't':
          out += '\t';
          break;
        case 'n':
          out += '\n';
          break;
        case 'r':
          out += '\r';
          break;
        case 'f':
          out += '\f';
          break;
        // An unknown escape just loses its backslash, which is how "\:", "\=" and "\\" come back
        // as plain characters. A lone backslash at the very end has nothing to escape and is kept.
        default:
          out += n;
          break;
      }
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string escape(const std::string& s, bool key) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\\':
        out += "\\\\";
        break;
      case ':':
      case '=':
        if (key) {
          out += '\\';
        }
        out += c;
        break;
      case ' ':
        if (key) {
          out += '\\';
        }
        out += c;
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}
}  // namespace

Properties::Properties() { root_ = nullptr; }

Properties::Properties(const std::map<std::string, std::string>& defaults) {
  for (const auto& kv : defaults) {
    setDefault(kv.first, kv.second);
  }
}

Properties::Properties(const char* const table[]) { setDefaults(table); }

Properties::Properties(const char* key, const char* value) : name_(key ? key : ""), value_(value ? value : "") {}

Properties::Properties(const Properties& other) { copyFrom(other); }

Properties& Properties::operator=(const Properties& other) {
  // Without this test, clear() would destroy the children that copyFrom is about to read.
  if (this != &other) {
    clear();
    copyFrom(other);
  }
  return *this;
}

Properties::~Properties() = default;

// Leaves root_ alone, so the target keeps its place in its own tree. Children are rebuilt through
// addChild, which points their root_ at the new parent instead of the source tree.
void Properties::copyFrom(const Properties& other) {
  name_ = other.name_;
  value_ = other.value_;
  default_ = other.default_;
  for (const auto& c : other.leaf_) {
    Properties& n = addChild(c->name_);
    n.copyFrom(*c);
  }
}

const Properties* Properties::getRoot() const {
  const Properties* p = this;
  while (p->root_ != nullptr) {
    p = p->root_;
  }
  return p;
}

Properties* Properties::child(const std::string& name) const {
  for (const auto& c : leaf_) {
    if (c->name_ == name) {
      return c.get();
    }
  }
  return nullptr;
}

// Does not look for an existing child of that name; getNode calls child() first to avoid
// duplicates. Nodes live on the heap, so the returned reference stays good when leaf_ grows.
Properties& Properties::addChild(const std::string& name) {
  leaf_.emplace_back(new Properties());
  Properties* n = leaf_.back().get();
  n->name_ = name;
  n->root_ = this;
  leafView_.push_back(n);
  return *n;
}

Properties* Properties::findNode(const std::string& key) const {
  // An empty key finds nothing here, whereas getNode takes it to mean this node itself.
  if (key.empty()) {
    return nullptr;
  }
  const Properties* cur = this;
  for (const std::string& part : splitKey(key)) {
    cur = cur->child(part);
    if (cur == nullptr) {
      return nullptr;
    }
  }
  return const_cast<Properties*>(cur);
}

Properties& Properties::getNode(const std::string& key) {
  Properties* cur = this;
  if (key.empty()) {
    return *cur;
  }
  for (const std::string& part : splitKey(key)) {
    Properties* n = cur->child(part);
    // On an empty tree, "a.b.c" adds three nodes, and only the last is returned. The ones in
    // between have neither value nor default, so hasProperty says no for them.
    cur = n != nullptr ? n : &cur->addChild(part);
  }
  return *cur;
}

bool Properties::createNode(const std::string& key) {
  if (key.empty() || findNode(key) != nullptr) {
    return false;
  }
  getNode(key);
  return true;
}

// Takes the plain name of a direct child, not a dotted key. The caller owns the returned node and
// has to delete it.
Properties* Properties::removeNode(const char* leaf_name) {
  if (leaf_name == nullptr) {
    return nullptr;
  }
  for (auto it = leaf_.begin(); it != leaf_.end(); ++it) {
    if ((*it)->name_ == leaf_name) {
      // The pointer is released before the erase, which would otherwise destroy the node along
      // with its entry.
      Properties* n = it->release();
      leaf_.erase(it);
      for (auto v = leafView_.begin(); v != leafView_.end(); ++v) {
        if (*v == n) {
          leafView_.erase(v);
          break;
        }
      }
      n->root_ = nullptr;
      return n;
    }
  }
  return nullptr;
}

Properties* Properties::hasKey(const char* key) const { return key != nullptr ? child(key) : nullptr; }

bool Properties::hasProperty(const std::string& key) const {
  Properties* n = findNode(key);
  return n != nullptr && (!n->value_.empty() || !n->default_.empty());
}

// Drops the children only; this node's own name, value and default stay.
void Properties::clear() {
  leaf_.clear();
  leafView_.clear();
}

namespace {
const std::string& emptyString() {
  // The getters return references, so the "not found" result needs a string that outlives the
  // call.
  static const std::string empty;
  return empty;
}
}  // namespace

const std::string& Properties::getProperty(const std::string& key) const {
  Properties* n = findNode(key);
  if (n == nullptr) {
    return emptyString();
  }
  return n->value_.empty() ? n->default_ : n->value_;
}

// The node's own default wins over def. When def is a temporary made from a literal, the result
// has to be copied within the same statement.
const std::string& Properties::getProperty(const std::string& key, const std::string& def) const {
  const std::string& v = getProperty(key);
  return v.empty() ? def : v;
}

const std::string& Properties::getDefault(const std::string& key) const {
  Properties* n = findNode(key);
  return n != nullptr ? n->default_ : emptyString();
}

std::string Properties::setProperty(const std::string& key, const std::string& value) {
  Properties& n = getNode(key);
  std::string old = n.value_;
  n.value_ = value;
  return old;
}

std::string Properties::setDefault(const std::string& key, const std::string& value) {
  Properties& n = getNode(key);
  std::string old = n.default_;
  n.default_ = value;
  return old;
}

// The table alternates keys and values, and num counts strings, so 4 means two pairs. A negative
// num sets no limit, and a null or empty key ends the table.
void Properties::setDefaults(const char* const text[], long num) {
  if (text == nullptr) {
    return;
  }
  for (long i = 0; (num < 0 || i < num) && text[i] != nullptr && text[i][0] != '\0'; i += 2) {
    const char* value = text[i + 1] != nullptr ? text[i + 1] : "";
    setDefault(trim(text[i]), trim(value));
    // A null value is stored as an empty default and ends the loop, since a step of two would jump
    // past the terminator.
    if (text[i + 1] == nullptr) {
      break;
    }
  }
}

std::string& Properties::operator[](const std::string& key) {
  Properties& n = getNode(key);
  // The caller gets a writable string, so the default is copied into the value first. From then on
  // a later setDefault no longer shows through for this key.
  if (n.value_.empty()) {
    n.value_ = n.default_;
  }
  return n.value_;
}

const std::string& Properties::operator[](const std::string& key) const { return getProperty(key); }

void Properties::collectNames(const std::string& prefix, std::vector<std::string>& out) const {
  for (const auto& c : leaf_) {
    std::string k = prefix.empty() ? c->name_ : prefix + "." + c->name_;
    // Nodes with nothing set are left out of the list but still descended into, as their children
    // may hold settings.
    if (!c->value_.empty() || !c->default_.empty()) {
      out.push_back(k);
    }
    c->collectNames(k, out);
  }
}

std::vector<std::string> Properties::propertyNames() const {
  std::vector<std::string> out;
  collectNames(std::string(), out);
  return out;
}

int Properties::size() const { return static_cast<int>(propertyNames().size()); }

// Merges by effective value: a default in other arrives here as a value. Keys that other lacks, or
// holds empty, are left untouched.
Properties& Properties::operator<<(const Properties& other) {
  for (const std::string& k : other.propertyNames()) {
    setProperty(k, other.getProperty(k));
  }
  return *this;
}

void Properties::splitKeyValue(const std::string& line, std::string& key, std::string& value) {
  // The key ends at the first unescaped ':' or '=' or, failing those, at
  // the first unescaped blank.
  std::string::size_type sep = std::string::npos;
  for (std::string::size_type i = 0; i < line.size(); ++i) {
    if (line[i] == '\\') {
      // Steps over the escaped character, so "a\:b: c" splits at the second colon into "a:b" and
      // "c".
      ++i;
      continue;
    }
    if (line[i] == ':' || line[i] == '=') {
      sep = i;
      break;
    }
  }
  // Blanks count only once the whole line has shown no ':' or '=', so "a b=c" gives the key "a b".
  if (sep == std::string::npos) {
    for (std::string::size_type i = 0; i < line.size(); ++i) {
      if (line[i] == '\\') {
        ++i;
        continue;
      }
      if (line[i] == ' ' || line[i] == '\t') {
        sep = i;
        break;
      }
    }
  }
  if (sep == std::string::npos) {
    key = unescape(trim(line));
    value.clear();
    return;
  }
  // Trimming comes before unescaping, so that a tab or newline written as "\t" or "\n" at the edge
  // of a value survives.
  key = unescape(trim(line.substr(0, sep)));
  value = unescape(trim(line.substr(sep + 1)));
}

void Properties::load(std::istream& in) {
  std::string pending;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    std::string t = trim(line);
    // Comments and blank lines are skipped only between entries; within a continued entry, a line
    // starting with '#' is data.
    if (pending.empty() && (t.empty() || t[0] == '#' || t[0] == '!')) {
      continue;
    }
    // A line ending with an odd number of backslashes continues.
    std::string::size_type bs = 0;
    while (bs < t.size() && t[t.size() - 1 - bs] == '\\') {
      ++bs;
    }
    // An even count is just escaped backslashes and ends the entry. Since t is trimmed, the
    // indentation of a continued line disappears: "a, \" followed by "  b" joins to "a, b".
    if (bs % 2 == 1) {
      pending += t.substr(0, t.size() - 1);
      continue;
    }
    pending += t;
    std::string key;
    std::string value;
    splitKeyValue(pending, key, value);
    pending.clear();
    // With an empty key, setProperty would overwrite the value of this node itself.
    if (!key.empty()) {
      setProperty(key, value);
    }
  }
  // The input ended right after a continuation backslash, so the collected text is still waiting
  // to be stored.
  if (!pending.empty()) {
    std::string key;
    std::string value;
    splitKeyValue(pending, key, value);
    if (!key.empty()) {
      setProperty(key, value);
    }
  }
}

void Properties::store(std::ostream& out, const std::string& header) const {
  if (!header.empty()) {
    out << "# " << header << "\n";
  }
  for (const std::string& k : propertyNames()) {
    // Writes the effective value, so a default comes back as a value when the text is loaded
    // again.
    out << escape(k, true) << ": " << escape(getProperty(k), false) << "\n";
  }
}

// Prints without escaping, for reading; store is the form meant for load.
void Properties::list(std::ostream& out) const {
  for (const std::string& k : propertyNames()) {
    out << k << ": " << getProperty(k) << "\n";
  }
}

std::ostream& operator<<(std::ostream& out, const Properties& p) {
  p.list(out);
  return out;
}
}  // namespace coil
