// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-icon: paints the standalone program's icon, the editor's eye with its iris half open,
// as a square PNG with a transparent background.
//
//   tavelo-icon SIZE FILE.png
//
// The eye is drawn by the editor's own IrisControl with JUCE's software renderer, so the same
// program always writes the same bytes.
#include "plugin/editor/IrisControl.h"
#include "plugin/processor/ParameterIds.h"
#include "plugin/processor/PluginProcessor.h"

#include <iostream>

namespace
{

// The iris as the icon shows it, and the margin left round the eye, as parts of the size.
constexpr float iconIris = 0.6f;
constexpr float marginFraction = 1.0f / 32.0f;

juce::Image paintIcon (int size)
{
    tavelo::processor::TaveloProcessor processor;
    auto& iris = *processor.apvts.getParameter (tavelo::processor::parameter_ids::iris);
    iris.setValueNotifyingHost (iconIris);

    // The eye is twice as wide as it is tall: as wide as the icon less its margins, centred.
    const int margin = juce::roundToInt ((float)size * marginFraction);
    const int width = size - 2 * margin;
    tavelo::editor::IrisControl eye (iris);
    eye.setSize (width, width / 2);

    juce::Image icon (juce::Image::ARGB, size, size, true, juce::SoftwareImageType());
    juce::Graphics g (icon);
    g.drawImageAt (eye.createComponentSnapshot (eye.getLocalBounds(), false), margin, (size - width / 2) / 2);
    return icon;
}

/** Writes next to the destination first, so a failed write leaves no half-written file. */
bool writePng (const juce::Image& image, const juce::File& file)
{
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
    temporary.deleteFile();
    bool written = false;
    {
        juce::FileOutputStream out (temporary);
        written = out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
        out.flush();
        written = written && !out.getStatus().failed();
    }
    if (written && temporary.moveFileTo (file))
        return true;
    temporary.deleteFile();
    return false;
}

} // namespace

int main (int argc, char** argv)
{
    const juce::String sizeText = argc == 3 ? argv[1] : "";
    const int size = sizeText.getIntValue();
    if (argc != 3 || !sizeText.containsOnly ("0123456789") || size < 16 || size > 1024)
    {
        std::cerr << "usage: tavelo-icon SIZE FILE.png\n"
                     "Paints the program's icon, SIZE x SIZE pixels (16 to 1024), into FILE.png.\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (argv[2]);
    if (!writePng (paintIcon (size), file))
    {
        std::cerr << "tavelo-icon: could not write " << file.getFullPathName() << "\n";
        return 1;
    }
    return 0;
}
