#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // Presets and other per-user files go below HOME: point it at a scratch folder so no test
    // touches the real user's files.
    char scratch[] = "/tmp/qoeq-tests-XXXXXX";
    if (mkdtemp(scratch) == nullptr || setenv("HOME", scratch, 1) != 0)
        return 2;
    unsetenv("XDG_CONFIG_HOME");

    int result = 0;
    {
        // Message manager and the rest of JUCE's GUI-side globals; works without a display.
        const juce::ScopedJuceInitialiser_GUI juce;
        testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }

    juce::File(scratch).deleteRecursively();
    return result;
}
