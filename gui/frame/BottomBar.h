#pragma once

#include "core/ProcessorBase.h"
#include "gui/DownscaledImage.h"
#include "gui/Theme.h"
#include "gui/controls/RoundToggle.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace qo::gui
{

/** The 44-unit strip at the bottom of every editor: the bypass toggle, a delta-listen toggle for
    products with a "delta" parameter, the maker's logo and a credit and version line.

    Message thread only. The toggles follow their parameters on their own; the bar holds no state.
    The processor must outlive it. */
class BottomBar : public juce::Component
{
public:
    /** Where the toggles go in a bar of a size; design units. */
    struct ToggleBounds
    {
        juce::Rectangle<int> bypass, delta;
    };

    /** What the bar draws right of the toggles: the logo's box (empty when no logo is drawn), and
        the text with where it starts and how wide it may be; design units. */
    struct Caption
    {
        juce::Rectangle<float> logo;
        int textX = 0;
        int available = 0;
        juce::String text;
    };

    BottomBar(qo::core::ProcessorBase& processor, const Theme& theme);
    ~BottomBar() override;

    void paint(juce::Graphics& g) override;
    void resized() override;

    static ToggleBounds layoutToggles(int width, int height);

    /** The caption of a bar `width` by `height` with one toggle or two, for a logo image (invalid:
        none) and a product version such as "1.0.0". The text is the credit line and the version,
        shortened to the credit line, then to the version, when it does not fit; without a logo it
        starts with the author's name. */
    static Caption captionFor(int width, int height, bool hasDeltaToggle, const juce::Image& logo,
                              const juce::String& version);

    /** The font of the caption text. */
    static juce::Font captionFont();

    static constexpr const char* author = "dorizuz";
    static constexpr const char* deltaParameterID = "delta";

    qo::core::ProcessorBase& processor;
    const Theme theme;
    std::unique_ptr<RoundToggle> bypassToggle;
    std::unique_ptr<RoundToggle> deltaToggle; // only for products with a "delta" parameter
    /** The maker's wordmark; an invalid image leaves its place to the text. */
    DownscaledImage logo;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BottomBar)
};

} // namespace qo::gui
