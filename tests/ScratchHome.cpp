#include "ScratchHome.h"

#include <cstdlib>
#include <filesystem>

ScratchHome::ScratchHome()
{
    char scratch[] = "/tmp/qoeq-tests-XXXXXX";
    if (mkdtemp(scratch) != nullptr && setenv("HOME", scratch, 1) == 0)
        path = scratch;
    unsetenv("XDG_CONFIG_HOME");
}

ScratchHome::~ScratchHome()
{
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}
