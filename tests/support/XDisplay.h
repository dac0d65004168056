#pragma once

// Helpers for tests that run against a real X server (Xvfb in the test command). Kept apart
// from JUCE's headers, which clash with Xlib's macros.
namespace tavelo::test
{

/** Installs an X error handler that ignores errors, as a host does. JUCE installs its own only
    in standalone applications, and Xlib's default one exits the process: under a bare X server
    with no window manager, JUCE's first desktop window sets a property of an atom that only a
    window manager creates. */
void ignoreXErrors();

/** Holds Shift down on the X server itself, through XTest, for its lifetime: what the
    server reports to every query of the real keyboard. */
class ServerShift
{
public:
    ServerShift();
    ~ServerShift();

    bool isHeld() const { return held; }

private:
    void* display = nullptr;
    bool held = false;
};

} // namespace tavelo::test
