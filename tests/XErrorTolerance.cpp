/*
 * Swaps Xlib's process-wide error handler for one that counts errors atomically and returns, so
 * the program carries on.
 */
#include "tests/XErrorTolerance.h"

#include <X11/Xlib.h>

#include <atomic>

namespace qo::tests
{
namespace
{
    std::atomic<int> errors{ 0 };

    int countError(Display*, XErrorEvent*)
    {
        ++errors;
        return 0;
    }
} // namespace

void tolerateXErrors()
{
    // A static local's initialiser runs once, so only the first call installs the handler.
    static const bool installed = [] { return XSetErrorHandler(countError), true; }();
    (void)installed;
}

int xErrorCount()
{
    return errors.load();
}

} // namespace qo::tests
