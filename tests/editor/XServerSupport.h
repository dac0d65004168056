#pragma once

namespace tavelo::test
{

/** Holds Shift down on the X server itself, through XTest, for its lifetime: what the
    server reports to every query of the real keyboard. Kept apart from JUCE's headers, which
    clash with Xlib's macros. */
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
