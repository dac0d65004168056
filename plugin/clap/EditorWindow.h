// SPDX-License-Identifier: AGPL-3.0-or-later
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

namespace tavelo::clap
{

/** The editor in the host's X11 window, as the CLAP gui extension asks for it: the editor inside
    a component of ours that is put on the desktop as a child of the host's window. Every call
    runs with the message manager locked. */
class EditorWindow final : private juce::Component
{
public:
    explicit EditorWindow (juce::AudioProcessor&);
    ~EditorWindow() override;

    bool setScale (double scale);
    /** The window's size in pixels: the editor's at the content scale. */
    juce::Rectangle<int> getSizeInPixels() const;
    bool setParent (unsigned long x11Window);
    bool show();
    bool hide();

private:
    void paint (juce::Graphics&) override;

    juce::AudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    float scale = 1.0f;
};

} // namespace tavelo::clap
