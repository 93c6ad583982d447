// Hierarchical string properties with dotted keys ("a.b.c"), as used for
// component profiles and manager configuration.
#ifndef COIL_PROPERTIES_H
#define COIL_PROPERTIES_H

#include <iosfwd>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace coil {
class Properties {
 public:
  Properties();
  // A root node holding key/value pairs of the map as defaults.
  explicit Properties(const std::map<std::string, std::string>& defaults);
  // Alternating keys and values, ended by an empty key (""): each pair
  // becomes a default value.
  explicit Properties(const char* const table[]);
  // A single node with the given name and value.
  Properties(const char* key, const char* value);
  Properties(const Properties& other);
  Properties& operator=(const Properties& other);
  virtual ~Properties();

  // Name, value and default of this node itself.
  const std::string& getName() const { return name_; }
  const std::string& getValue() const { return value_; }
  const std::string& getDefaultValue() const { return default_; }
  const std::vector<Properties*>& getLeaf() const { return leafView_; }
  const Properties* getRoot() const;

  // The value of key (its default when the value is empty, "" if absent).
  // The reference stays valid while the key exists and is not changed.
  const std::string& getProperty(const std::string& key) const;
  // The value of key, or def when it is absent or empty.
  const std::string& getProperty(const std::string& key, const std::string& def) const;
  const std::string& getDefault(const std::string& key) const;
  // Sets key to value and returns the previous value.
  std::string setProperty(const std::string& key, const std::string& value);
  std::string setDefault(const std::string& key, const std::string& value);
  void setDefaults(const char* const table[], long num = -1);

  // The value node of key, created when absent.
  std::string& operator[](const std::string& key);
  // The effective value of key ("" when absent).
  const std::string& operator[](const std::string& key) const;

  // Keys with a value or default, in insertion order, fully qualified.
  std::vector<std::string> propertyNames() const;
  // Number of keys propertyNames() returns.
  int size() const;

  // The node of key or nullptr.
  Properties* findNode(const std::string& key) const;
  // The node of key, created when absent.
  Properties& getNode(const std::string& key);
  bool createNode(const std::string& key);
  // Detaches and returns the direct child named leaf_name (caller owns it).
  Properties* removeNode(const char* leaf_name);
  // The direct child named key or nullptr.
  Properties* hasKey(const char* key) const;
  // True when key has a non-empty value or default.
  bool hasProperty(const std::string& key) const;
  void clear();

  // Merges every key of other into this tree (other wins).
  Properties& operator<<(const Properties& other);

  // Reads "key: value", "key = value" or "key value" lines; '#' and '!'
  // start comments; a trailing backslash continues the line; "\t", "\n",
  // "\\", "\:", "\=" and "\ " are escapes.
  void load(std::istream& in);
  // Writes "key: value" lines that load() reads back.
  void store(std::ostream& out, const std::string& header = "") const;
  // Writes the tree in an indented, human readable form.
  void list(std::ostream& out) const;

  // Splits a line into key and value as load() does (exposed for tools).
  static void splitKeyValue(const std::string& line, std::string& key, std::string& value);

 private:
  Properties* child(const std::string& name) const;
  Properties& addChild(const std::string& name);
  void collectNames(const std::string& prefix, std::vector<std::string>& out) const;
  void copyFrom(const Properties& other);

  std::string name_;
  std::string value_;
  std::string default_;
  Properties* root_ = nullptr;
  std::vector<std::unique_ptr<Properties>> leaf_;
  std::vector<Properties*> leafView_;
};

std::ostream& operator<<(std::ostream& out, const Properties& p);
}  // namespace coil

#endif
