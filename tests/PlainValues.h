#pragma once

#include "core/ProcessorBase.h"

namespace qo::test
{

/** A parameter's value in its own units (hertz, decibels). */
inline float plain(const juce::RangedAudioParameter& param)
{
    return param.convertFrom0to1(param.getValue());
}

inline float plain(qo::core::ProcessorBase& p, const char* id)
{
    return plain(*p.stateManager.parameterFor(id));
}

/** Sets a parameter as a host would, from a value in its own units. */
inline void setPlain(juce::RangedAudioParameter& param, float value)
{
    param.setValueNotifyingHost(param.convertTo0to1(value));
}

inline void setPlain(qo::core::ProcessorBase& p, const char* id, float value)
{
    setPlain(*p.stateManager.parameterFor(id), value);
}

} // namespace qo::test
