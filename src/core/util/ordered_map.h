#pragma once
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <stdexcept>
#include <utility>
#include <vector>

namespace util {

// A small map from text keys to values that remembers insertion order.
//
// The clinical dictionaries are a few dozen entries long and their order is
// what the user sees, so a vector of (key, value) pairs with linear look-up
// is both the simplest and the fastest holder. Iterating yields the pairs in
// insertion order:
//
//     for (const auto& [disease, category] : reference::DISEASE_CATEGORY) ...
//
// Replacing the value of an existing key keeps the key's place; a new key is
// appended at the end. Keys are compared as exact texts (no trimming, no
// case folding).
template <typename V>
class OrderedMap {
 public:
  using value_type = std::pair<QString, V>;
  using container_type = std::vector<value_type>;
  using iterator = typename container_type::iterator;
  using const_iterator = typename container_type::const_iterator;

  OrderedMap() = default;
  OrderedMap(std::initializer_list<value_type> entries) {
    for (const auto& [key, value] : entries) insert_or_assign(key, value);
  }

  iterator begin() { return entries_.begin(); }
  iterator end() { return entries_.end(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

  qsizetype size() const { return static_cast<qsizetype>(entries_.size()); }
  bool empty() const { return entries_.empty(); }
  void clear() { entries_.clear(); }

  bool contains(const QString& key) const { return find(key) != nullptr; }

  // The value stored for `key`, or nullptr when there is none.
  const V* find(const QString& key) const {
    for (const auto& entry : entries_)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }
  V* find(const QString& key) {
    for (auto& entry : entries_)
      if (entry.first == key) return &entry.second;
    return nullptr;
  }

  // The value stored for `key`, or `fallback` when there is none.
  V value(const QString& key, const V& fallback = V{}) const {
    const V* found = find(key);
    return found ? *found : fallback;
  }

  // The value stored for `key`; throws std::out_of_range when there is none.
  const V& at(const QString& key) const {
    const V* found = find(key);
    if (!found) throw std::out_of_range("no entry for key " + key.toStdString());
    return *found;
  }

  // Sets the value of `key`: in its place when present, appended otherwise.
  void insert_or_assign(const QString& key, V value) {
    if (V* found = find(key)) {
      *found = std::move(value);
      return;
    }
    entries_.emplace_back(key, std::move(value));
  }

  // Removes `key`; returns whether it was present.
  bool erase(const QString& key) {
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
      if (it->first == key) {
        entries_.erase(it);
        return true;
      }
    }
    return false;
  }

  QStringList keys() const {
    QStringList out;
    out.reserve(size());
    for (const auto& entry : entries_) out.append(entry.first);
    return out;
  }

  bool operator==(const OrderedMap& other) const = default;

 private:
  container_type entries_;
};

}  // namespace util
