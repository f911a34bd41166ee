// The window's keyed store: one value per value type and text tag, found by anyone who knows
// both. Values live until they are removed or the window ends.
#pragma once

#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <utility>

namespace orvanta {

// Raised by find for a type and tag that hold nothing.
class ServiceNotFoundError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ServiceLocator {
 public:
  ServiceLocator() = default;
  ServiceLocator(const ServiceLocator&) = delete;
  ServiceLocator& operator=(const ServiceLocator&) = delete;

  // Stores value under its type and tag, replacing what was there. A permanent value is only
  // removed with force.
  template <class T>
  T& put(std::shared_ptr<T> value, const QString& tag = {}, bool permanent = false) {
    T& ref = *value;
    entries_[key<T>(tag)] = Entry{std::move(value), permanent};
    stamp_ = nextStamp();
    return ref;
  }

  // The value under type and tag; when there is none, stores make() (a shared_ptr<T>) there
  // first, permanent or not.
  template <class T, class Make>
  T& findOrPut(Make&& make, const QString& tag = {}, bool permanent = false) {
    Key k = key<T>(tag);
    auto it = entries_.lower_bound(k);
    if (it == entries_.end() || it->first != k) {
      std::shared_ptr<T> value = std::forward<Make>(make)();
      it = entries_.emplace_hint(it, std::move(k), Entry{std::move(value), permanent});
      stamp_ = nextStamp();
    }
    return *std::static_pointer_cast<T>(it->second.value);
  }

  template <class T>
  bool isRegistered(const QString& tag = {}) const {
    return entries_.contains(key<T>(tag));
  }

  // The value under type and tag; raises ServiceNotFoundError when there is none.
  template <class T>
  T& find(const QString& tag = {}) const {
    auto it = entries_.find(key<T>(tag));
    if (it == entries_.end())
      throw ServiceNotFoundError(std::string("no ") + typeid(T).name() +
                                 " registered under tag \"" + tag.toStdString() + "\"");
    return *std::static_pointer_cast<T>(it->second.value);
  }

  // The value under type and tag, shared; null when there is none.
  template <class T>
  std::shared_ptr<T> get(const QString& tag = {}) const {
    auto it = entries_.find(key<T>(tag));
    if (it == entries_.end()) return nullptr;
    return std::static_pointer_cast<T>(it->second.value);
  }

  // Removes the value; false when there was none, or it is permanent and force is false.
  template <class T>
  bool remove(const QString& tag = {}, bool force = false) {
    auto it = entries_.find(key<T>(tag));
    if (it == entries_.end() || (it->second.permanent && !force)) return false;
    // The value may reach back into the store while it is destroyed: take it out first.
    std::shared_ptr<void> value = std::move(it->second.value);
    entries_.erase(it);
    stamp_ = nextStamp();
    value.reset();
    return true;
  }

  size_t size() const { return entries_.size(); }

  // Taken anew whenever a value is stored, replaced or removed, and never the same for two
  // stores: a value found in this store under the same stamp is still stored there (a caller
  // that looks a value up on every pointer move keeps it, with the stamp).
  uint64_t stamp() const { return stamp_; }

 private:
  using Key = std::pair<std::type_index, QString>;
  struct Entry {
    std::shared_ptr<void> value;
    bool permanent = false;
  };
  template <class T>
  static Key key(const QString& tag) {
    return {std::type_index(typeid(T)), tag};
  }
  static uint64_t nextStamp() {
    static std::atomic<uint64_t> last{0};
    return ++last;
  }
  std::map<Key, Entry> entries_;
  uint64_t stamp_ = nextStamp();
};

}  // namespace orvanta
