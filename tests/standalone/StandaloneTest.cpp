// SPDX-License-Identifier: AGPL-3.0-or-later
// The built standalone program against a real JACK server: the test starts jackd with its
// dummy driver under a private server name, starts the program on the virtual X display with a
// private home folder whose settings choose that server, plays an impulse into the program's
// inputs from a JACK client of its own and records its outputs. Both processes are stopped
// whatever happens, and die with the test if it dies.

#include "tests/standalone/StandaloneKit.h"
#include "tests/support/common/ExpectedFigures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <signal.h>
#include <sys/wait.h>

using namespace tavelo::test::standalone;

namespace
{

// The test's side of the JACK graph: a player that feeds the program's inputs and a recorder
// on its outputs, two clients so that JACK runs player, program and recorder in that order
// within each cycle. Phases, moved on by the callbacks and the test:
//   probing:   the player sends a 1 at the start of every cycle until the recorder hears it,
//              unchanged, at the start of both output channels: the program runs and every
//              connection is in place;
//   switching: the test asks the server for freewheel mode, cycles as fast as the clients
//              finish them with each client waited for in each cycle, so that a loaded machine
//              slows the test down but never makes the server skip a client's cycle (at the
//              dummy driver's real-time pace it would);
//   quiet:     in freewheel mode, silence until the probes' echoes have long gone and the
//              recording has started;
//   sent:      the impulse has gone out at `impulseAt`, the recorder records on;
//   done:      the recording holds the whole response.
enum Phase
{
    probing,
    switching,
    quiet,
    sent,
    done
};

struct Rig
{
    static constexpr int64_t quietFrames = 22050;
    static constexpr int impulseOffset = 17;
    static constexpr size_t capacity = 4 * 44100;

    jack_client_t* player = nullptr;
    jack_client_t* recorder = nullptr;
    jack_port_t* out[2] = {};
    jack_port_t* in[2] = {};
    std::atomic<int> phase{probing};
    std::atomic<int64_t> played{0}, heardAt{-1}, recordStart{-1}, impulseAt{-1};
    std::atomic<size_t> recordedFrames{0};
    std::atomic<bool> gap{false};
    std::vector<float> recorded[2]{std::vector<float> (capacity), std::vector<float> (capacity)};
    int64_t responseLength = 0;

    // Port registrations, for the main thread to wait on.
    std::mutex lock;
    std::condition_variable registered;

    ~Rig()
    {
        for (auto* c : {player, recorder})
            if (c != nullptr)
                jack_client_close (c);
    }

    // Positions count the frames the player has put out. In each cycle the player runs first
    // and the recorder last, so the recorder's block is the one the player just made.
    static int playerProcess (jack_nframes_t frames, void* arg)
    {
        auto& rig = *static_cast<Rig*> (arg);
        const int64_t now = rig.played.load();
        float* buffers[2] = {static_cast<float*> (jack_port_get_buffer (rig.out[0], frames)),
                             static_cast<float*> (jack_port_get_buffer (rig.out[1], frames))};
        for (auto* b : buffers)
            std::fill (b, b + frames, 0.0f);

        const int phase = rig.phase.load();
        if (phase == probing)
            buffers[0][0] = buffers[1][0] = 1.0f;
        else if (phase == quiet && now >= rig.heardAt.load() + quietFrames && rig.impulseOffset < (int)frames)
        {
            buffers[0][impulseOffset] = buffers[1][impulseOffset] = 1.0f;
            rig.impulseAt = now + impulseOffset;
            rig.phase = sent;
        }
        rig.played = now + frames;
        return 0;
    }

    static int recorderProcess (jack_nframes_t frames, void* arg)
    {
        auto& rig = *static_cast<Rig*> (arg);
        const int64_t now = rig.played.load() - frames;
        const float* buffers[2] = {static_cast<const float*> (jack_port_get_buffer (rig.in[0], frames)),
                                   static_cast<const float*> (jack_port_get_buffer (rig.in[1], frames))};

        const int phase = rig.phase.load();
        if (phase == probing)
        {
            if (buffers[0][0] == 1.0f && buffers[1][0] == 1.0f)
                rig.phase = switching;
            return 0;
        }
        if (phase == switching || phase == done || now < rig.recordStart.load())
            return 0;

        // Each block follows on from the last: in freewheel mode JACK waits for every client
        // in every cycle, so none is skipped and none runs out of order. If one were, the
        // offsets would mean nothing: the test fails on it.
        const auto at = rig.recordedFrames.load();
        if (now - rig.recordStart.load() != static_cast<int64_t> (at))
            rig.gap = true;
        if (rig.gap || at + frames > capacity)
        {
            rig.phase = done;
            return 0;
        }
        for (int ch = 0; ch < 2; ++ch)
            std::copy (buffers[ch], buffers[ch] + frames, rig.recorded[ch].begin() + static_cast<long> (at));
        rig.recordedFrames = at + frames;

        const int64_t impulse = rig.impulseAt.load();
        if (impulse >= 0 && now + frames >= impulse + rig.responseLength)
            rig.phase = done;
        return 0;
    }

    // Called on the player's thread, between its cycles. The recording starts a little later,
    // clear of the change of mode.
    static void freewheelChanged (int starting, void* arg)
    {
        auto& rig = *static_cast<Rig*> (arg);
        if (starting == 0 || rig.phase.load() != switching)
            return;
        rig.heardAt = rig.played.load();
        rig.recordStart = rig.heardAt + 4096;
        rig.phase = quiet;
    }

    static void portRegistered (jack_port_id_t, int, void* arg)
    {
        auto& rig = *static_cast<Rig*> (arg);
        std::lock_guard<std::mutex> guard (rig.lock);
        rig.registered.notify_all();
    }
};

struct Standalone : StandaloneFixture
{
    void SetUp() override
    {
        StandaloneFixture::SetUp();
        writeSettings (home.path, {100.0f, {}});
    }
};

} // namespace

TEST_F (Standalone, PlaysThroughJackWithTheEchoesAtTheirSamples)
{
    constexpr double rate = tavelo::test::expected::at44k.sampleRate;
    JackServer server (serverName, home.path / "jackd.log");
    auto& jackd = server.process;

    Rig rig;
    rig.responseLength = tavelo::test::expected::at44k.taps.back() + 400;
    ASSERT_TRUE (waitFor (
        [&] { return (rig.player = openClient ("tavelo-test-player", serverName)) != nullptr || !jackd.running(); }))
        << jackd.output();
    ASSERT_NE (rig.player, nullptr) << "jackd did not start:\n" << jackd.output();
    rig.recorder = openClient ("tavelo-test-recorder", serverName);
    ASSERT_NE (rig.recorder, nullptr);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto n = std::to_string (ch + 1);
        rig.out[ch] =
            jack_port_register (rig.player, ("out_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        rig.in[ch] =
            jack_port_register (rig.recorder, ("in_" + n).c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        ASSERT_TRUE (rig.out[ch] != nullptr && rig.in[ch] != nullptr);
    }
    jack_set_process_callback (rig.player, Rig::playerProcess, &rig);
    jack_set_process_callback (rig.recorder, Rig::recorderProcess, &rig);
    jack_set_port_registration_callback (rig.recorder, Rig::portRegistered, &rig);
    jack_set_freewheel_callback (rig.player, Rig::freewheelChanged, &rig);
    ASSERT_EQ (jack_activate (rig.player), 0);
    ASSERT_EQ (jack_activate (rig.recorder), 0);
    ASSERT_EQ (jack_get_sample_rate (rig.player), rate);

    Child app ({program}, programEnvironment(), home.path / "tavelo.log", {}, home.path);

    // The program's ports, once it has registered them all.
    const char* ports[] = {"Tavelo:in_1", "Tavelo:in_2", "Tavelo:out_1", "Tavelo:out_2"};
    const auto allRegistered = [&]
    {
        return std::all_of (std::begin (ports), std::end (ports),
                            [&] (const char* p) { return jack_port_by_name (rig.recorder, p) != nullptr; });
    };
    {
        std::unique_lock<std::mutex> guard (rig.lock);
        const auto end = Clock::now() + std::chrono::seconds (60);
        while (!allRegistered() && app.running() && Clock::now() < end)
            rig.registered.wait_for (guard, std::chrono::milliseconds (200));
    }
    ASSERT_TRUE (allRegistered()) << "the program registered no JACK ports:\n"
                                  << app.output() << "\njackd:\n"
                                  << jackd.output();

    // JACK connects only the ports of an active client, and the program registers its ports
    // before it activates its client: the connections are made once they take.
    ASSERT_TRUE (waitFor (
        [&]
        {
            bool connected = true;
            for (int ch = 0; ch < 2; ++ch)
                connected = connects (jack_connect (rig.player, jack_port_name (rig.out[ch]), ports[ch])) &&
                            connects (jack_connect (rig.recorder, ports[2 + ch], jack_port_name (rig.in[ch]))) &&
                            connected;
            return connected || !app.running();
        }))
        << app.output();
    ASSERT_TRUE (waitFor ([&] { return rig.phase != probing || !app.running() || !jackd.running(); }))
        << "the program never passed the probe through\n"
        << app.output();
    ASSERT_EQ (jack_set_freewheel (rig.player, 1), 0);
    ASSERT_TRUE (waitFor ([&] { return rig.phase == done || !app.running() || !jackd.running(); }))
        << (rig.phase == switching ? "the server never went into freewheel mode" : "the recording stopped short")
        << "\n"
        << app.output();
    jack_set_freewheel (rig.player, 0);
    ASSERT_TRUE (app.running()) << app.output();
    ASSERT_FALSE (rig.gap.load()) << "the recorder missed a cycle";
    ASSERT_GE (rig.impulseAt.load(), 0) << "the recording ran out before the impulse";

    // The response from 2000 frames before the impulse: silence, the direct signal at its own
    // sample, the six echoes at theirs (5/12 each at iris 100), silence everywhere else.
    const int64_t impulse = rig.impulseAt - rig.recordStart;
    ASSERT_GE (impulse, 2000);
    const tavelo::test::expected::ImpulseResponse response (
        tavelo::test::expected::at44k, static_cast<size_t> (rig.responseLength), tavelo::test::expected::fullTap, 1.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto& expected = ch == 0 ? response.left : response.right;
        int mismatches = 0;
        for (int64_t since = -2000; since < rig.responseLength; ++since)
        {
            const float want = since < 0 ? 0.0f : expected[static_cast<size_t> (since)];
            const float actual = rig.recorded[ch][static_cast<size_t> (impulse + since)];
            if (actual != want && ++mismatches <= 5)
                ADD_FAILURE() << "channel " << ch << ", " << since << " samples after the impulse: " << actual
                              << " instead of " << want;
        }
        EXPECT_EQ (mismatches, 0) << "channel " << ch;
    }

    // The server goes away under the running program: it says so in its window and lives on.
    jack_client_close (rig.player);
    jack_client_close (rig.recorder);
    rig.player = rig.recorder = nullptr;
    jackd.stop();
    EXPECT_TRUE (waitFor ([&] { return windowShown (app.id(), "No audio device"); })) << app.output();
    EXPECT_TRUE (app.running()) << app.output();
    const int appStatus = app.stop();
    EXPECT_TRUE (WIFSIGNALED (appStatus) && WTERMSIG (appStatus) == SIGTERM) << "wait status " << appStatus;
}

TEST_F (Standalone, WithoutAnyAudioDeviceTheWindowSaysSo)
{
    // JACK chosen, but no server of that name; ALSA with an empty configuration knows no device.
    auto environment = programEnvironment();
    environment.emplace_back ("ALSA_CONFIG_PATH", "/dev/null");
    Child app ({program}, environment, home.path / "tavelo.log", {}, home.path);

    EXPECT_TRUE (waitFor ([&] { return windowShown (app.id(), "No audio device") || !app.running(); })) << app.output();
    EXPECT_TRUE (windowShown (app.id(), "No audio device"));
    EXPECT_TRUE (windowShown (app.id(), "Tavelo"));
    EXPECT_TRUE (app.running()) << app.output();
    const int status = app.stop();
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == SIGTERM) << "wait status " << status;
}
