// rav-xrun-count SERVER FILE: joins the named JACK server as a client that does
// nothing, and keeps the number of xruns the server reports in FILE (written
// whole, by renaming, so a reader never sees half a number), until SIGTERM.
//
// A process of its own, because JACK's client library in one process talks to
// one server only: a test counting the xruns of the program's server and of an
// empty one beside it starts one of these for each.

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace
{
std::atomic<int> xruns { 0 };
std::atomic<bool> stopRequested { false };

int onXrun (void*)
{
    xruns.fetch_add (1);
    return 0;
}

void onSignal (int)
{
    stopRequested = true;
}

bool writeCount (const std::string& file, int count)
{
    const auto temporary = file + ".new";
    auto* out = std::fopen (temporary.c_str(), "w");
    if (out == nullptr)
        return false;
    std::fprintf (out, "%d\n", count);
    const auto closed = std::fclose (out) == 0;
    return closed && std::rename (temporary.c_str(), file.c_str()) == 0;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: rav-xrun-count SERVER FILE\n");
        return 2;
    }
    std::signal (SIGTERM, onSignal);
    std::signal (SIGINT, onSignal);

    jack_status_t status {};
    auto* client =
        jack_client_open ("rav-xrun-count", (jack_options_t) (JackNoStartServer | JackServerName), &status, argv[1]);
    if (client == nullptr)
    {
        std::fprintf (stderr, "rav-xrun-count: cannot join the JACK server \"%s\" (status %d)\n", argv[1],
                      (int) status);
        return 1;
    }
    jack_set_xrun_callback (client, onXrun, nullptr);
    if (jack_activate (client) != 0 || ! writeCount (argv[2], 0))
    {
        std::fprintf (stderr, "rav-xrun-count: cannot start counting on \"%s\"\n", argv[1]);
        jack_client_close (client);
        return 1;
    }

    int written = 0;
    while (! stopRequested)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        if (const auto now = xruns.load(); now != written && writeCount (argv[2], now))
            written = now;
    }
    jack_deactivate (client);
    jack_client_close (client);
    writeCount (argv[2], xruns.load());
    return 0;
}
