// SPDX-License-Identifier: AGPL-3.0-or-later
// tavelo-artwork OUTDIR: writes the editor's nine pictures into OUTDIR.
#include "tools/artwork/Pictures.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace tavelo::tools::artwork
{
std::string fontPath (const char* file)
{
    return std::string ("/usr/share/fonts/truetype/") + file;
}
} // namespace tavelo::tools::artwork

namespace artwork = tavelo::tools::artwork;

int main (int argc, char** argv)
{
    // The path count is exact: a missing or extra argument ends with status 2, which keeps bad
    // usage apart from status 1 for a failed write.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    const std::string dir = std::string (argv[1]) + "/";

    struct Job
    {
        std::string name;
        std::function<artwork::Image()> make;
        bool ok = false;
    };
    std::vector<Job> jobs;
    jobs.push_back ({"background.png", artwork::makeBackground});
    jobs.push_back ({"eye.png", artwork::makeEye});
    jobs.push_back ({"pupil.png", artwork::makePupil});
    const struct
    {
        const char* name;
        uint32_t colour;
    } blades[] = {{"red.png", 0xD2625C},   {"orange.png", 0xEB8D5A}, {"yellow.png", 0xE4C263},
                  {"green.png", 0x8C9D76}, {"blue.png", 0x789BCE},   {"purple.png", 0x997FA1}};
    // Raised before use, so red.png gets seed 1301 and purple.png 1306; reordering the table
    // changes each blade's paper.
    uint64_t seed = 1300;
    for (const auto& b : blades)
    {
        const artwork::Rgb colour = artwork::hex (b.colour);
        const uint64_t bladeSeed = ++seed;
        // Captured by value, since both locals are gone by the time a thread runs the job.
        jobs.push_back ({b.name, [colour, bladeSeed] { return artwork::makeBlade (colour, bladeSeed); }});
    }

    // Each picture depends on nothing but its own seeds, so they are made side by side; the
    // files come out the same whatever the order.
    std::atomic<size_t> next{0};
    // The atomic counter hands each index to one thread, so no two threads touch the same job; the
    // vector must not grow from here on.
    auto work = [&]
    {
        for (size_t i = next++; i < jobs.size(); i = next++)
            jobs[i].ok = artwork::writePng (jobs[i].make(), dir + jobs[i].name);
    };
    // hardware_concurrency() may return 0, which becomes 1 here; eight cores give 4. The main
    // thread is one of the workers, so the pool holds one fewer.
    const size_t threads = std::max (1u, std::min (std::thread::hardware_concurrency(), 4u));
    std::vector<std::thread> pool;
    for (size_t t = 1; t < threads; ++t)
        pool.emplace_back (work);
    work();
    // Joining comes before the ok flags are read, so all the writes to them are finished and
    // visible.
    for (auto& t : pool)
        t.join();

    bool ok = true;
    for (const auto& job : jobs)
        if (!job.ok)
        {
            std::fprintf (stderr, "cannot write %s%s\n", dir.c_str(), job.name.c_str());
            ok = false;
        }
    return ok ? 0 : 1;
}
