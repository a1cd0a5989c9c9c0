#include "norvo/ai_connection/settings.hpp"

#include "build_origin.hpp"
#include "norvo/common/clock.hpp"
#ifdef NORVO_AI_TEST_OVERRIDES
#include "norvo/common/env.hpp"
#endif

namespace norvo::ai_connection {

ConnectionSettings ConnectionSettings::from_build() {
  ConnectionSettings settings;
  settings.service_origin = build::kServiceOrigin;
  settings.clock = [] { return unix_millis(); };
#ifdef NORVO_AI_TEST_OVERRIDES
  // The end-to-end harness starts its stand-in service on a free port and
  // with a certificate authority made for the run, neither of which can be
  // known when the test build is compiled.
  if (auto origin = env_nonempty("NORVO_TEST_AI_SERVICE_ORIGIN")) settings.service_origin = *origin;
  if (auto ca = env_nonempty("NORVO_TEST_AI_SERVICE_CA_FILE")) settings.service_ca_file = *ca;
#endif
  return settings;
}

}  // namespace norvo::ai_connection
