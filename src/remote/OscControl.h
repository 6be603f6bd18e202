#pragma once

#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** What OSC subscribers are told about the show. */
struct OscShowState
{
    int songNumber = 0;    ///< the current song, counted from 1 in the show; 0 without one
    juce::String songName; ///< its title as the show lists it
    double position = 0.0; ///< seconds into the current song, as heard
    bool playing = false;  ///< the backing track plays
    juce::String memo;     ///< the memo text the show player shows

    bool operator== (const OscShowState&) const = default;
};

/** OSC control over UDP: consoles and other show programs drive the transport
    and subscribe to the show's state.

    Received (no arguments unless given): "/transport/play", "/transport/stop",
    "/transport/next", "/transport/prev", "/transport/rewind",
    "/transport/song" n (int or whole float, counted from 1), "/subscribe" [port],
    "/unsubscribe" [port]. Next, previous and rewind raise the same event flags
    as the MIDI remote control and the footswitch (from the OSC thread, without
    locking); play and stop are decided on the message thread against what
    plays, so a repeated play never stops a song and a stop never starts one (a
    stop that goes ahead raises the start/stop event, with its two-press rule);
    a song number goes to onSongRequested on the message thread.

    Sent to each subscriber whenever it changes (and all of it when it
    subscribes): "/show/song" (number, name), "/show/position" (seconds, at most
    ten times a second), "/show/playing" (0 or 1), "/memo" (text).

    One thread of its own receives, keeps the subscribers and sends; the
    message thread only hands it the state (never waiting for it) and acts on
    requests. The audio thread is never involved. Messages that are malformed
    (cut short, bad type tags, unknown addresses, wrong or too many arguments,
    oversized datagrams) or cannot be carried out are ignored and counted.
    Messages are encoded and decoded with liblo; the socket is the program's
    own, so that it can be bound to the loopback address alone. */
class OscControl final : private juce::AsyncUpdater
{
public:
    OscControl();
    ~OscControl() override;

    /** Opens the UDP port on 127.0.0.1 (or, with allowOtherDevices, every
        interface) and starts the OSC thread; a running server is stopped first.
        Fails with the system's reason when the port cannot be opened. Message thread. */
    juce::Result start (int port, bool allowOtherDevices);
    /** Stops the thread and closes the port (it can be bound again at once).
        The subscribers are forgotten. Message thread. */
    void stop();
    bool isRunning() const noexcept { return server != nullptr; }

    /** The address and port the socket is bound to, as the system reports them
        ("127.0.0.1" or "0.0.0.0"); empty and 0 while stopped. */
    juce::String getBoundAddress() const;
    int getBoundPort() const;

    /** Messages ignored since construction: malformed, unknown, or not carried out. */
    int getIgnoredCount() const noexcept { return ignored.load(); }
    /** Messages acted on since construction. */
    int getHandledCount() const noexcept { return handled.load(); }
    int getSubscriberCount() const noexcept { return subscribers.load(); }

    /** Message thread: the show's state now. Never waits: when the OSC thread
        is reading the previous state, this one is handed over at the next call. */
    void publish (const OscShowState& state);

    /** Message thread: whether anything plays (decides whether play or stop goes ahead). */
    std::function<bool()> transportPlays;
    /** Message thread: makes that song (counted from 1) current; false when it
        cannot (no show, out of range), which counts the message as ignored. */
    std::function<bool (int songNumber)> onSongRequested;

    static constexpr int maxSubscribers = 16;
    /** Longer datagrams are ignored: no message of ours needs more. */
    static constexpr int maxPacketBytes = 4096;
    /** Seconds between two position messages while the position moves. */
    static constexpr double positionInterval = 0.1;

    /** A request the OSC thread hands to the message thread. */
    struct Request
    {
        enum class Kind
        {
            play,
            stop,
            song
        };
        Kind kind = Kind::play;
        int songNumber = 0;
    };

private:
    class Server;
    friend class Server;

    void handleAsyncUpdate() override;
    /** OSC thread: queues a request for the message thread (ignored when the queue is full). */
    void post (Request request);

    std::unique_ptr<Server> server;
    std::optional<OscShowState> lastHandedOver; // message thread
    std::atomic<int> ignored { 0 }, handled { 0 }, subscribers { 0 };

    // Requests from the OSC thread (one writer) to the message thread (one reader).
    juce::AbstractFifo requestFifo { 64 };
    std::array<Request, 64> requests;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscControl)
};
