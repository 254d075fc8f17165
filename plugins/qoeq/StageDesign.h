#pragma once

#include "plugins/qoeq/EqValues.h"
#include "plugins/qoeq/SvfFilter.h"

namespace qo::plugins::qoeq
{

/** How the five equaliser parameters become the four filter stages. The processor (per block, at
    the host's rate) and the curve view (at its fixed display rate) both design through here, so
    the drawn response cannot drift from what is heard. */
class StageDesign
{
public:
    StageDesign() = delete;

    /** Whether the high-pass is in the chain at this "hpf" value (Hz): its lowest settings, up to
        and including 20.05 Hz, switch it out. */
    static bool isHighPassIn(float hpfHz);

    /** Redesigns the stages' coefficients at each filter's own prepared sample rate and returns
        whether the high-pass is in. An out high-pass is left untouched. Filter states are never
        touched. Real-time safe: no allocation, no locks; any thread. */
    static bool apply(const EqValues& values, SvfFilter& hpf, SvfFilter& low, SvfFilter& mid, SvfFilter& high);
};

} // namespace qo::plugins::qoeq
