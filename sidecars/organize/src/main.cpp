// The catalog module process.
#include "norvo/catalog_module/catalog_module.hpp"
#include "norvo/sidecar/module_main.hpp"

// The process exits with whatever code run_module_main returns for the catalog module.
int main(int argc, char** argv) {
  return norvo::sidecar::run_module_main(argc, argv, norvo::catalog_module::make_catalog_module());
}
