// The application's state: named services set up once when the application
// is built (before the server starts) and shared by every worker thread for
// the whole run.
//
// Setting entries is not thread-safe and must be done before serving; reading
// is safe from any thread afterwards. The services themselves guard their own
// state.
#pragma once

#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>

#include "arborel/base/errors.hpp"

namespace arborel::web {

class State {
 public:
  // Stores `service` under `name`, replacing an earlier entry of that name.
  template <typename T>
  void set(std::string name, std::shared_ptr<T> service) {
    entries_.insert_or_assign(std::move(name), Entry{std::static_pointer_cast<void>(service), typeid(T)});
  }

  // The service stored under `name`. Throws MissingKey when there is none,
  // std::logic_error when it was stored with another type.
  template <typename T>
  std::shared_ptr<T> get(std::string_view name) const {
    auto found = entries_.find(name);
    if (found == entries_.end()) throw MissingKey("no application state entry '" + std::string(name) + "'");
    if (found->second.type != std::type_index(typeid(T))) {
      throw std::logic_error("application state entry '" + std::string(name) + "' has another type");
    }
    return std::static_pointer_cast<T>(found->second.value);
  }

  bool contains(std::string_view name) const { return entries_.find(name) != entries_.end(); }

 private:
  struct Entry {
    std::shared_ptr<void> value;
    std::type_index type;
  };
  std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace arborel::web
