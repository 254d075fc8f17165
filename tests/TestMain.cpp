#include "ScratchHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Shared by the test programs. Programs they start (the render tool) inherit the scratch HOME.
int main(int argc, char** argv)
{
    const ScratchHome home;
    if (!home.isValid())
        return 2;

    // Message manager and the rest of JUCE's GUI-side globals; works without a display.
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
