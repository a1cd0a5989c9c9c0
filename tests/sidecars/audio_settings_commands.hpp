#pragma once
// The settings commands the settings session answers (in
// audio_settings_contract_test.cpp); the contract's coverage check counts
// them with the other sessions' commands.
#include <set>
#include <string>

namespace norvo::test {

extern const std::set<std::string> kAudioSettingsCommands;

}  // namespace norvo::test
