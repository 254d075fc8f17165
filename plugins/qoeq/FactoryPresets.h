#pragma once

#include "core/FactoryPreset.h"

#include <vector>

namespace qo::plugins::qoeq
{

/** The equaliser's 19 built-in presets, in the order every preset list shows them. */
std::vector<qo::core::FactoryPreset> makeFactoryPresets();

} // namespace qo::plugins::qoeq
