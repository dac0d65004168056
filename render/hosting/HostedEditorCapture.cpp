// SPDX-License-Identifier: AGPL-3.0-or-later
#include "render/hosting/HostedEditorCapture.h"

namespace tavelo::render::hosting
{

namespace
{

constexpr int pollMilliseconds = 100;
constexpr juce::uint32 patienceMilliseconds = 20000;

bool isUniform (const juce::Image& image)
{
    const auto first = image.getPixelAt (0, 0);
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != first)
                return false;

    return true;
}

bool areAlike (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

} // namespace

bool hasDisplay()
{
    return juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
}

juce::Image captureHostedEditor (juce::AudioPluginInstance& instance, juce::String& error)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance.createEditorIfNeeded());
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        return {};
    }

    // The plug-in draws its editor into a native window of its own, embedded in the
    // host's window, which painting the host's components into an image cannot reach.
    // So the editor goes on screen, undecorated and unmanaged, and its window's pixels are
    // read back from the display once the plug-in has drawn: two grabs in a row alike,
    // neither of them a blank window.
    editor->setTopLeftPosition (0, 0);
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);

    juce::Image previous;
    const auto deadline = juce::Time::getMillisecondCounter() + patienceMilliseconds;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (pollMilliseconds);

        auto* peer = editor->getPeer();
        if (peer == nullptr)
            continue;

        auto grab = juce::createSnapshotOfNativeWindow (peer->getNativeHandle());
        if (!grab.isValid() || grab.getBounds() != editor->getLocalBounds() || isUniform (grab))
        {
            previous = {};
            continue;
        }

        if (areAlike (grab, previous))
            return grab.convertedToFormat (juce::Image::RGB);

        previous = grab;
    }

    error =
        "the plug-in's editor did not finish drawing within " + juce::String (patienceMilliseconds / 1000) + " seconds";
    return {};
}

} // namespace tavelo::render::hosting
