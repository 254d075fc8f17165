#pragma once

#include <string>

/** Points HOME at a fresh scratch folder for the life of the test program, so presets and logs
    written by the code under test (or by programs it starts) never touch the real user's files.
    On Windows it points APPDATA there, which moves the diagnostics log; JUCE asks the shell for
    the application-data folder (presets, the scale file), which no variable moves: under Wine
    that is the prefix's own. */
class ScratchHome
{
public:
    ScratchHome();
    ~ScratchHome();

    bool isValid() const { return !path.empty(); }

    /** The folder of the live instance; empty when there is none. For code that ends the
        process without running destructors and must clean up first. */
    static std::string current();

    ScratchHome(const ScratchHome&) = delete;
    ScratchHome& operator=(const ScratchHome&) = delete;

private:
    std::string path;
};
