/*
 * Collects what the application supplies in one AppParts and hands it over to a GtkApp in build().
 * The invoke key is made in the constructor, but a failure there is reported only by build().
 */
#include "webshell/builder.hpp"

#include "bridge/invoke_key.hpp"
#include "gtk/gtk_app.hpp"
#include "webshell/plugins.hpp"

namespace webshell {

struct Builder::Impl {
  gtk::AppParts parts;
  // Empty when the key was generated; a constructor has no return value to carry the error.
  std::string key_error;
};

Builder::Builder(Context context, std::vector<std::string> argv) : impl_(std::make_unique<Impl>()) {
  impl_->parts.context = std::move(context);
  impl_->parts.argv = std::move(argv);
  if (auto key = bridge::InvokeKey::generate())
    impl_->parts.key = std::move(*key);
  else
    impl_->key_error = key.error();
}

// Defaulted here, where Impl is a complete type, as destroying it requires.
Builder::~Builder() = default;
Builder::Builder(Builder&&) noexcept = default;

Builder& Builder::register_asynchronous_uri_scheme(std::string scheme, SchemeHandler handler) {
  impl_->parts.schemes.emplace_back(std::move(scheme), std::move(handler));
  return *this;
}

// GtkApp initialises these after its built-in plugins, in the order added; a duplicate name makes
// build() fail.
Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  impl_->parts.plugins.push_back(std::move(plugin));
  return *this;
}

Builder& Builder::invoke_handler(InvokeHandler handler) {
  impl_->parts.invoke_handler = std::move(handler);
  return *this;
}

Builder& Builder::setup(SetupFn setup) {
  impl_->parts.setup = std::move(setup);
  return *this;
}

// Refers to the builder's own registry, which build() moves into the app, so fill it before then.
StateRegistry& Builder::states() { return impl_->parts.states; }

std::expected<std::unique_ptr<App>, std::string> Builder::build() {
  if (!impl_->key_error.empty()) return std::unexpected(impl_->key_error);
  if (impl_->parts.argv.empty()) impl_->parts.argv.push_back(impl_->parts.context.main_binary_name);
  // The shell's own scheme for local files; what it may serve is the
  // context's asset scope, checked per request.
  impl_->parts.schemes.emplace_back("asset", asset_scheme_handler);
  auto app = std::make_unique<gtk::GtkApp>(std::move(impl_->parts));
  impl_->parts = {};
  // On failure the new app is destroyed on return and the caller gets only the error.
  if (auto ok = app->initialize_plugins(); !ok) return std::unexpected(ok.error());
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace webshell
