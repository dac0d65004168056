// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-snapshot: writes pictures of the editor at chosen iris values.
//
//   tavelo-snapshot [--wet] [--scale 2] PERCENT FILE.png [PERCENT FILE.png ...]
#include "plugin/processor/ParameterIds.h"
#include "tools/snapshot/OffscreenEditor.h"

#include <iostream>

namespace
{

// Turns the command line into pictures of the editor: leading options set one wet state and scale
// for the whole run, then each pair of percentage and file name gets its own processor, painted
// offscreen and written as a PNG. Pairs are checked and handled one at a time, so an error ends
// the run but leaves earlier pictures in place. The exit code is 2 for bad arguments and 1 for a
// failed write.
int usage()
{
    std::cerr << "usage: tavelo-snapshot [--wet] [--scale 2] PERCENT FILE.png [PERCENT FILE.png ...]\n"
                 "Writes the editor as a 720 x 480 PNG for each iris value (0 to 100), or larger\n"
                 "at a display scale: --scale 2 paints it at 1440 x 960.\n";
    return 2;
}

/** Writes next to the destination first, so a failed write leaves no half-written file. */
bool writePng (const juce::Image& image, const juce::File& file)
{
    const auto temporary = file.getSiblingFile ("." + file.getFileName() + ".part");
    {
        juce::FileOutputStream out (temporary);
        // JUCE opens an existing file for appending, so a leftover temporary file is emptied
        // before it is written to.
        if (!out.openedOk() || !out.setPosition (0) || !out.truncate().wasOk())
            return false;
        if (!juce::PNGImageFormat().writeImageToStream (image, out))
        {
            out.flush();
            temporary.deleteFile();
            return false;
        }
        // The stream buffers, so a failed write may only show in the status after a flush.
        out.flush();
        if (out.getStatus().failed())
        {
            temporary.deleteFile();
            return false;
        }
    }
    return temporary.moveFileTo (file);
}

} // namespace

int main (int argc, char** argv)
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    bool wet = false;
    float scale = 1.0f;
    // Options are taken from the front until something else comes up. getFloatValue reads a
    // leading number and ignores the rest, so containsOnly has to turn away text such as 2x.
    for (bool option = true; option && args.size() > 0;)
    {
        if (args[0] == "--wet")
        {
            wet = true;
            args.remove (0);
        }
        else if (args[0] == "--scale" && args.size() > 1 && args[1].containsOnly ("0123456789.") &&
                 args[1].getFloatValue() >= 1.0f && args[1].getFloatValue() <= 4.0f)
        {
            scale = args[1].getFloatValue();
            args.removeRange (0, 2);
        }
        else if (args[0] == "--scale")
        {
            std::cerr << "tavelo-snapshot: --scale takes a display scale from 1 to 4\n";
            return 2;
        }
        else
        {
            option = false;
        }
    }
    if (args.isEmpty() || args.size() % 2 != 0 || args.contains ("--help"))
        return usage();

    // Has to exist before the first editor is built and outlive them all.
    juce::ScopedJuceInitialiser_GUI juce;
    for (int i = 0; i < args.size(); i += 2)
    {
        const auto percentText = args[i].trim();
        const double percent = percentText.getDoubleValue();
        if (!percentText.containsOnly ("0123456789.") || percentText.isEmpty() || percent < 0.0 || percent > 100.0)
        {
            std::cerr << "tavelo-snapshot: iris must be a number from 0 to 100, not \"" << percentText << "\"\n";
            return 2;
        }

        tavelo::processor::TaveloProcessor processor;
        // The parameter takes a normalised value from 0 to 1, so 60 becomes 0.6.
        processor.apvts.getParameter (tavelo::processor::parameter_ids::iris)
            ->setValueNotifyingHost ((float)(percent / 100.0));
        processor.apvts.getParameter (tavelo::processor::parameter_ids::wet)->setValueNotifyingHost (wet ? 1.0f : 0.0f);

        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args[i + 1]);
        if (!writePng (tavelo::tools::snapshot::paintEditorOffscreen (processor, scale), file))
        {
            std::cerr << "tavelo-snapshot: could not write " << file.getFullPathName() << "\n";
            return 1;
        }
        std::cout << file.getFullPathName() << "\n";
    }
    return 0;
}
