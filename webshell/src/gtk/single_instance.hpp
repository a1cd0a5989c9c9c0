#pragma once
// The single-instance plugin. Its work is done by the application itself
// (GApplication's unique name on the session bus); the plugin carries the
// callback and tells the application to be unique.
#include "webshell/builder.hpp"

namespace webshell::gtk {

class SingleInstancePlugin final : public Plugin {
 public:
  explicit SingleInstancePlugin(SecondInstanceFn callback) : callback_(std::move(callback)) {}
  std::string name() const override { return "single-instance"; }
  bool handle(AppHandle&, const std::string&, CommandCall&, const CommandScopes&) override { return false; }

  // Hands a later launch's arguments to the callback off the main thread.
  void second_instance(AppHandle& app, std::vector<std::string> argv, std::string cwd);

 private:
  SecondInstanceFn callback_;
};

}  // namespace webshell::gtk
