#pragma once

#include "tools/RenderOptions.h"

#include <ostream>

namespace qo::plugins::qoeq
{
class Processor;
}

namespace qo::tools
{

/** Runs an audio file through the equaliser the way a host plays it: parameters set through the
    host interface, then prepareToPlay and processBlock in host-sized blocks. */
class Renderer
{
public:
    /** Levels go to report; progress goes to progress. */
    Renderer(qo::plugins::qoeq::Processor& processor, std::ostream& report, std::ostream& progress);

    /** Renders options.input to options.output. Returns an empty string on success, or a
        one-line error, in which case no output file has been created or changed. */
    juce::String run(const RenderOptions& options);

    /** Inputs longer than this get a progress line. */
    static constexpr double progressThresholdSeconds = 5.0;

private:
    juce::String render(const RenderOptions& options, juce::String& reportText);
    void showProgress(juce::int64 done, juce::int64 total);

    qo::plugins::qoeq::Processor& processor;
    std::ostream& report;
    std::ostream& progress;
    int shownPercent = -1;
};

} // namespace qo::tools
