#pragma once

namespace qo::tests
{

/** Installs, once per process, an X error handler that counts errors and carries on. Xlib's
    default handler ends the process at the first error (JUCE's window creation raises BadAtom),
    and JUCE installs its own handlers only in applications. Message thread; harmless without a
    display. */
void tolerateXErrors();

/** X errors swallowed so far. */
int xErrorCount();

} // namespace qo::tests
