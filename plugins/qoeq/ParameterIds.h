#pragma once

namespace qo::plugins::qoeq::ParameterIds
{

// The equaliser's parameter IDs: host automation, saved states and preset files store these
// strings, so they never change. "bypass" belongs to the processor base.
inline constexpr const char* hpf = "hpf";
inline constexpr const char* lowGain = "lowGain";
inline constexpr const char* midGain = "midGain";
inline constexpr const char* midFreq = "midFreq";
inline constexpr const char* highGain = "highGain";

} // namespace qo::plugins::qoeq::ParameterIds
