#pragma once

#include "core/ProcessorBase.h"

namespace qo::test
{

/** A parameter's value in its own units (hertz, decibels). */
inline float plain(qo::core::ProcessorBase& p, const char* id)
{
    auto* param = p.stateManager.parameterFor(id);
    return param->convertFrom0to1(param->getValue());
}

/** Sets a parameter as a host would, from a value in its own units. */
inline void setPlain(qo::core::ProcessorBase& p, const char* id, float value)
{
    auto* param = p.stateManager.parameterFor(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

} // namespace qo::test
