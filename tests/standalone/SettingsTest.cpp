// SPDX-License-Identifier: AGPL-3.0-or-later
// The settings file as an ordinary user has it, run as a second user (root ignores file
// permissions): a file the user may not write, or that Tavelo could not read, is kept byte for
// byte with its mode, and Tavelo says so once on stderr and in its window; a file it may write is rewritten in one
// piece, its mode kept, with no other file left beside it.

#include "tests/standalone/StandaloneKit.h"

#include <gtest/gtest.h>

#include <fstream>
#include <signal.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

using namespace tavelo::test::standalone;

namespace
{

using SettingsFile = StandaloneFixture;

/** A mode as ls -l's octal, for the messages. */
std::string octal (std::filesystem::perms mode)
{
    std::ostringstream text;
    text << std::oct << static_cast<unsigned> (mode);
    return text.str();
}

std::string modeOf (const std::filesystem::path& file)
{
    return octal (std::filesystem::status (file).permissions());
}

} // namespace

TEST_F (SettingsFile, AFileTaveloMayNotWriteOrCouldNotReadIsKept)
{
    using P = std::filesystem::perms;
    struct Case
    {
        const char* name;
        P mode;
        const char* contents; // nullptr: settings with iris 50
        const char* said;     // nullptr: rewritten, nothing said
    };
    const Case cases[] = {
        {"write-protected", P::owner_read | P::group_read | P::others_read, nullptr, "may not be written"},
        {"unreadable", P::owner_write, nullptr, "cannot be read"},
        {"no access at all", P::none, nullptr, "cannot be read"},
        {"not a settings file", P::owner_read | P::owner_write | P::group_read | P::others_read, "iris = 60\n",
         "is not a settings file Tavelo can read"},
        {"private", P::owner_read | P::owner_write, nullptr, nullptr},
    };
    const auto config = home.path / ".config";
    const auto file = config / "Tavelo.settings";
    const char* xauthority = std::getenv ("XAUTHORITY");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::filesystem::remove_all (config);
        writeSettings (home.path, {50.0f, {}});
        if (c.contents != nullptr)
            std::ofstream (file, std::ios::trunc) << c.contents;
        const auto bytes = readFile (file);
        auto environment = programEnvironment();
        environment.emplace_back ("ALSA_CONFIG_PATH", "/dev/null");
        if (xauthority != nullptr)
        {
            // The display's key, for the second user to open it.
            std::filesystem::copy_file (xauthority, home.path / ".Xauthority",
                                        std::filesystem::copy_options::overwrite_existing);
            environment.emplace_back ("XAUTHORITY", (home.path / ".Xauthority").string());
        }
        giveToSecondUser (home.path);
        std::filesystem::permissions (file, c.mode);

        TempFolder logs;
        Child app (asSecondUser ({program}), environment, logs.path / "out.txt", logs.path / "err.txt", home.path);
        ASSERT_TRUE (waitFor ([&] { return windowShown (app.id(), "Tavelo") || !app.running(); })) << app.output();
        if (c.said != nullptr)
            EXPECT_TRUE (waitFor ([&] { return windowShown (app.id(), "Settings not saved") || !app.running(); }))
                << "the window does not say so";
        else
            EXPECT_FALSE (windowShown (app.id(), "Settings not saved"));
        const int status = app.stop();
        EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "wait status " << status << "\n"
                                                                           << app.output();

        EXPECT_EQ (modeOf (file), octal (c.mode)) << "the file's mode changed";
        std::filesystem::permissions (file, P::owner_read | P::owner_write | P::group_read | P::others_read);
        std::vector<std::string> lines;
        std::istringstream err (readFile (logs.path / "err.txt"));
        for (std::string line; std::getline (err, line);)
            if (line.rfind ("tavelo: ", 0) == 0)
                lines.push_back (line);
        if (c.said != nullptr)
        {
            EXPECT_EQ (readFile (file), bytes) << "the settings file was replaced";
            ASSERT_EQ (lines.size(), 1u) << app.output();
            EXPECT_NE (lines[0].find (file.string()), std::string::npos) << lines[0];
            EXPECT_NE (lines[0].find (c.said), std::string::npos) << lines[0];
        }
        else
        {
            EXPECT_NE (readFile (file), bytes) << "the settings were not saved";
            EXPECT_EQ (savedIris (home.path), std::optional<float> (50.0f));
            EXPECT_TRUE (lines.empty()) << app.output();
        }
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator (config))
            files.push_back (entry.path().filename().string());
        EXPECT_EQ (files, std::vector<std::string>{"Tavelo.settings"}) << "a file was left beside the settings";
    }
}

// A settings file kept elsewhere (with the user's dotfiles) and linked into ~/.config: the link
// stays, and the file it names holds the new settings.
TEST_F (SettingsFile, ALinkStaysALink)
{
    writeSettings (home.path, {50.0f, {}});
    const auto link = home.path / ".config" / "Tavelo.settings";
    const auto kept = home.path / "dotfiles" / "Tavelo.settings";
    std::filesystem::create_directory (kept.parent_path());
    std::filesystem::rename (link, kept);
    std::filesystem::create_symlink ("../dotfiles/Tavelo.settings", link);
    const auto bytes = readFile (kept);
    giveToSecondUser (home.path);

    auto environment = programEnvironment();
    environment.emplace_back ("ALSA_CONFIG_PATH", "/dev/null");
    if (const char* xauthority = std::getenv ("XAUTHORITY"))
    {
        std::filesystem::copy_file (xauthority, home.path / ".Xauthority");
        giveToSecondUser (home.path);
        environment.emplace_back ("XAUTHORITY", (home.path / ".Xauthority").string());
    }
    TempFolder logs;
    Child app (asSecondUser ({program}), environment, logs.path / "out.txt", logs.path / "err.txt", home.path);
    ASSERT_TRUE (waitFor ([&] { return windowShown (app.id(), "Tavelo") || !app.running(); })) << app.output();
    app.stop();

    EXPECT_TRUE (std::filesystem::is_symlink (link)) << "the link was replaced";
    EXPECT_NE (readFile (kept), bytes) << "the settings were not saved into the linked file";
    EXPECT_EQ (savedIris (home.path), std::optional<float> (50.0f));
}
