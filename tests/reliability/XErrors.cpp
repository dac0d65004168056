// Kept apart: Xlib's macros clash with the test framework's names.
#include <X11/Xlib.h>

namespace tavelo::test
{

void ignoreXErrors()
{
    XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
}

} // namespace tavelo::test
