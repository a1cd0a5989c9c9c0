#pragma once
// Managed state: one instance per type, registered before the application is
// built and shared by reference with commands for the life of the process.
#include <any>
#include <memory>
#include <stdexcept>
#include <typeindex>
#include <unordered_map>

namespace webshell {

class StateRegistry {
 public:
  // Registers `value`; returns false (and keeps the first) when a value of
  // that type is already managed.
  template <class T>
  bool manage(std::shared_ptr<T> value) {
    return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
  }

  template <class T>
  T* try_get() const {
    auto it = states_.find(std::type_index(typeid(T)));
    if (it == states_.end()) return nullptr;
    return static_cast<T*>(it->second.get());
  }

  template <class T>
  T& get() const {
    T* value = try_get<T>();
    if (value == nullptr) throw std::logic_error("state is not managed");
    return *value;
  }

 private:
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace webshell
