#pragma once

#include <optional>

namespace qo::gui
{

/** Groups one control's key or wheel steps into undo steps. A step continues the burst, and joins
    the undo step the burst began, when the previous step came from the same source no more than
    gapMs before it and nothing else has changed the parameters since; otherwise it begins a new
    undo step. Times come from the caller's clock, so bursts never depend on how fast a machine
    runs. Message thread only. */
class StepBurst
{
public:
    enum class Source
    {
        keys,
        wheel
    };

    /** Longest pause between two steps of one burst, in milliseconds. */
    static constexpr double gapMs = 800.0;

    /** Records a step from source at nowMs (milliseconds on any steady clock); untouched says that
        nothing but this control's own steps changed the parameters since the previous step. Returns
        whether the step begins a new undo step. */
    bool beginsUndoStep(Source source, double nowMs, bool untouched);

    /** The next step begins a new undo step, whatever it is. */
    void end() { last.reset(); }

private:
    struct Step
    {
        Source source;
        double atMs;
    };
    std::optional<Step> last;
};

} // namespace qo::gui
