// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

// Helpers for tests that run against a real X server (Xvfb in the test command). Kept apart
// from JUCE's headers, which clash with Xlib's macros.
namespace tavelo::test::x11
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

/** The X server's pointer, moved and pressed through XTest: input as real as a user's, which
    the server delivers to whatever window is under the pointer. Releases a button it holds
    when it goes. */
class ServerPointer
{
public:
    ServerPointer();
    ~ServerPointer();

    bool isAvailable() const { return available; }

    void moveTo (int x, int y);
    void press();
    void release();

    /** The left button as the server has it now. */
    bool isButtonDown() const;

    /** True once the server shows the window (a JUCE peer's native handle). */
    bool isViewable (unsigned long window) const;

    /** Changes a property of the window, so that its client hears from the server. JUCE reads
        its connection only when data arrives there, and its own pointer queries (a tooltip's
        timer makes them) can take events off the connection unread: a later event makes it
        handle them. */
    void wake (unsigned long window);

private:
    void* display = nullptr;
    bool available = false, held = false;
};

/** Holds the left button down on the X server for its lifetime, with the pointer parked in
    the screen's bottom-right corner, where no test puts a window: what the window system
    reports while a test hands a control drag events of its own. */
class ServerButton
{
public:
    ServerButton();

    bool isHeld() const { return pointer.isButtonDown(); }

private:
    ServerPointer pointer;
};

} // namespace tavelo::test::x11
