#include "ScratchHome.h"

#include <cstdlib>
#include <filesystem>

namespace
{
const ScratchHome* live = nullptr;
}

std::string ScratchHome::current()
{
    return live != nullptr ? live->path : std::string();
}

ScratchHome::ScratchHome()
{
    live = this;
    char scratch[] = "/tmp/qoeq-tests-XXXXXX";
    if (mkdtemp(scratch) != nullptr && setenv("HOME", scratch, 1) == 0)
        path = scratch;
    unsetenv("XDG_CONFIG_HOME");
}

ScratchHome::~ScratchHome()
{
    live = nullptr;
    std::error_code ignored;
    if (!path.empty())
        std::filesystem::remove_all(path, ignored);
}
