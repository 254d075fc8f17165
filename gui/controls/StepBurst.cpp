#include "gui/controls/StepBurst.h"

namespace qo::gui
{

bool StepBurst::beginsUndoStep(Source source, double nowMs, bool untouched)
{
    // A clock that went backwards says nothing about a pause: that begins anew too.
    const bool continues =
        last.has_value() && untouched && last->source == source && nowMs >= last->atMs && nowMs - last->atMs <= gapMs;
    last = Step{ source, nowMs };
    return !continues;
}

} // namespace qo::gui
