#include "../ScratchHome.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

int main(int argc, char** argv)
{
    // The tool runs as a child process and inherits this HOME, so its user presets are scratch too.
    const ScratchHome home;
    if (!home.isValid())
        return 2;

    // The in-process reference creates processors, whose parameter tree needs the message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
