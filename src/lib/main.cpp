/*
 * Hands the command line to run, which does not return.
 */
#include "norvo/lib/run.hpp"

int main(int argc, char** argv) { norvo::lib::run(argc, argv); }
