// tavelo-artwork OUTDIR: writes the editor's nine pictures into OUTDIR.
#include "Pictures.h"

#include <cstdio>
#include <string>

namespace art
{
std::string fontPath (const char* file)
{
    return std::string ("/usr/share/fonts/truetype/") + file;
}
} // namespace art

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string (argv[1]) + "/";
    bool ok = true;
    auto save = [&] (const art::Image& image, const char* name)
    {
        if (!art::writePng (image, dir + name))
        {
            std::fprintf (stderr, "cannot write %s%s\n", dir.c_str(), name);
            ok = false;
        }
    };

    save (art::makeBackground(), "background.png");
    save (art::makeEye(), "eye.png");
    save (art::makePupil(), "pupil.png");
    const struct
    {
        const char* name;
        uint32_t colour;
    } blades[] = {{"red.png", 0xD2625C},   {"orange.png", 0xEB8D5A}, {"yellow.png", 0xE4C263},
                  {"green.png", 0x8C9D76}, {"blue.png", 0x789BCE},   {"purple.png", 0x997FA1}};
    uint64_t seed = 1300;
    for (const auto& b : blades)
        save (art::makeBlade (art::hex (b.colour), ++seed), b.name);
    return ok ? 0 : 1;
}
