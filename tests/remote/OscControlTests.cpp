// OSC control on a real UDP port of 127.0.0.1: messages sent by liblo's own
// oscsend tool raise the remote-control events, hand-made datagrams that are
// malformed are ignored and counted, and liblo's oscdump hears the state.

#include "app/EventFlags.h"
#include "remote/OscControl.h"
#include "support/AudioTestSupport.h"
#include "support/OscTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <iostream>
#include <vector>

namespace
{
/** OSC bytes built by hand, independently of liblo's encoder. */
struct Osc
{
    std::vector<char> bytes;

    // Appends the characters and then NUL bytes up to the next multiple of four; the do-while
    // always adds at least one NUL, so "#bundle" (7 characters) becomes 8 bytes and
    // "/transport/next" (15) becomes 16.
    Osc& str (const std::string& s)
    {
        bytes.insert (bytes.end(), s.begin(), s.end());
        do
            bytes.push_back (0);
        while (bytes.size() % 4 != 0);
        return *this;
    }
    Osc& i32 (int32_t v)
    {
        // OSC integers travel big-endian, so the value is converted to network order before its
        // four bytes are copied.
        const auto n = htonl ((uint32_t) v);
        const auto* p = reinterpret_cast<const char*> (&n);
        bytes.insert (bytes.end(), p, p + 4);
        return *this;
    }
    Osc& f32 (float v)
    {
        // The float's bit pattern is copied into an integer through memcpy and then sent in the
        // same big-endian form as an int32.
        uint32_t raw = 0;
        std::memcpy (&raw, &v, 4);
        return i32 ((int32_t) raw);
    }
    // Truncates the datagram to build malformed input; for example "/transport/song" with ",i" is
    // 16 + 4 bytes, the argument makes 24, and cutting to 22 leaves half an argument.
    Osc& cut (size_t size)
    {
        bytes.resize (size);
        return *this;
    }
    // Grows the datagram with zero bytes, used to push a valid message past the server's size
    // limit.
    Osc& pad (size_t size)
    {
        bytes.resize (size, 0);
        return *this;
    }
};

// The caller writes the leading comma of the type tags itself, so cases can also leave it out.
Osc message (const std::string& path, const std::string& tags)
{
    return Osc().str (path).str (tags);
}

// Builds "#bundle", a time tag as two int32 values (0 and 1), and a size field that is written as
// given rather than measured. The honest size of message ("/transport/next", ",") is 16 + 4 = 20
// bytes, so 64 overruns the datagram and 19 is not a multiple of four.
Osc bundleOf (const Osc& element, int32_t declaredSize)
{
    Osc b = Osc().str ("#bundle").i32 (0).i32 (1).i32 (declaredSize);
    b.bytes.insert (b.bytes.end(), element.bytes.begin(), element.bytes.end());
    return b;
}

// Kept in the same order as the names in raisedFlags, which pairs them by index.
std::atomic<bool>* const allFlags[] = { &startEventReceived, &rewindEventReceived, &nextEventReceived,
                                        &prevEventReceived };

// Reads the flags without clearing them and joins the raised ones with commas; it returns an empty
// string when none is raised.
juce::String raisedFlags()
{
    juce::StringArray raised;
    const char* names[] = { "start", "rewind", "next", "prev" };
    for (int i = 0; i < 4; ++i)
        if (allFlags[i]->load())
            raised.add (names[i]);
    return raised.joinIntoString (",");
}
} // namespace

class OscControlTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (auto* flag : allFlags)
            *flag = false;
        // The server asks this callback whether the transport plays, which lets each case choose
        // the answer through the plays field.
        control.transportPlays = [this] { return plays; };
        control.onSongRequested = [this] (int number)
        {
            requestedSongs.push_back (number);
            // Numbers above 3 are refused, and the server then counts the message as ignored
            // rather than handled.
            return number <= 3; // a show of three songs
        };
        port = freeUdpPort();
        // false keeps the server on the loopback address, as the bind test below checks.
        const auto started = control.start (port, false);
        // A failed start ends the test here, before its body runs.
        ASSERT_TRUE (started.wasOk()) << started.getErrorMessage();
    }

    void TearDown() override
    {
        // Stopping releases the port, so the next test's fresh port never collides with this one.
        control.stop();
        for (auto* flag : allFlags)
            *flag = false;
    }

    bool countsReach (int handled, int ignored)
    {
        // Waits up to ten seconds until both counters reach their targets and then demands exact
        // equality, so an extra handled or ignored datagram fails the check as well as a missing
        // one.
        return pumpUntil ([&] { return control.getHandledCount() >= handled && control.getIgnoredCount() >= ignored; },
                          10000)
               && control.getHandledCount() == handled && control.getIgnoredCount() == ignored;
    }

    OscControl control;
    bool plays = false;
    std::vector<int> requestedSongs;
    int port = 0;
};

TEST_F (OscControlTest, OscsendRaisesTheSameEventsAsTheRemoteControl)
{
    struct Case
    {
        const char* what;
        juce::StringArray message;
        bool playing;
        const char* raised;
        std::vector<int> songs;
        bool ignored;
    };
    // Play and stop act as one toggle on the start event: each raises it only when the transport
    // state is the opposite, so a play while playing raises nothing.
    const Case cases[] = {
        { "next", { "/transport/next" }, true, "next", {}, false },
        { "previous", { "/transport/prev" }, true, "prev", {}, false },
        { "rewind", { "/transport/rewind" }, true, "rewind", {}, false },
        { "play while nothing plays", { "/transport/play" }, false, "start", {}, false },
        { "play while playing does not stop", { "/transport/play" }, true, "", {}, false },
        { "stop while playing", { "/transport/stop" }, true, "start", {}, false },
        { "stop while nothing plays does not start", { "/transport/stop" }, false, "", {}, false },
        { "song as an int", { "/transport/song", "i", "3" }, false, "", { 3 }, false },
        { "song as a whole float", { "/transport/song", "f", "2.0" }, true, "", { 2 }, false },
        { "song past the show's end", { "/transport/song", "i", "4" }, false, "", { 4 }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        for (auto* flag : allFlags)
            *flag = false;
        requestedSongs.clear();
        plays = c.playing;
        // Counters accumulate across cases within one fixture, so the expected values are taken
        // from the current counts plus one.
        const int handled = control.getHandledCount() + (c.ignored ? 0 : 1);
        const int ignored = control.getIgnoredCount() + (c.ignored ? 1 : 0);

        // A nonzero result stops the test, since no datagram can then be expected.
        ASSERT_EQ (oscsend (port, c.message), 0);
        EXPECT_TRUE (countsReach (handled, ignored))
            << "handled " << control.getHandledCount() << ", ignored " << control.getIgnoredCount();
        EXPECT_EQ (raisedFlags(), juce::String (c.raised));
        EXPECT_EQ (requestedSongs, c.songs);
    }
}

TEST_F (OscControlTest, MalformedDatagramsAreIgnoredAndCounted)
{
    struct Case
    {
        const char* what;
        std::vector<char> bytes;
    };
    // Each case must raise the ignored count by exactly one and leave the handled count alone;
    // "song 0" and the fractional song are also refused before onSongRequested is called, as the
    // empty requestedSongs check shows.
    const Case cases[] = {
        { "empty datagram", {} },
        { "cut inside the address", Osc().str ("/transport/next").cut (6).bytes },
        { "cut before its argument", message ("/transport/song", ",i").bytes },
        { "cut inside its argument", message ("/transport/song", ",i").i32 (2).cut (22).bytes },
        { "type tags without a comma", Osc().str ("/transport/next").str ("i").i32 (1).bytes },
        { "unknown type tag", message ("/transport/song", ",q").i32 (2).bytes },
        { "no type tags at all", Osc().str ("/transport/next").bytes },
        { "unknown address", message ("/transport/jump", ",").bytes },
        { "address pattern", message ("/transport/*", ",").bytes },
        { "song as text", message ("/transport/song", ",s").str ("3").bytes },
        { "song as a fraction", message ("/transport/song", ",f").f32 (2.5f).bytes },
        { "song 0", message ("/transport/song", ",i").i32 (0).bytes },
        { "song without a number", message ("/transport/song", ",").bytes },
        { "subscribe to port 0", message ("/subscribe", ",i").i32 (0).bytes },
        { "next with an argument", message ("/transport/next", ",i").i32 (1).bytes },
        { "play with a float", message ("/transport/play", ",f").f32 (1.0f).bytes },
        { "song with two numbers", message ("/transport/song", ",ii").i32 (1).i32 (2).bytes },
        { "oversized", message ("/transport/next", ",").pad (OscControl::maxPacketBytes + 4).bytes },
        { "bundle element longer than the bundle", bundleOf (message ("/transport/next", ","), 64).bytes },
        { "bundle element of odd size", bundleOf (message ("/transport/next", ","), 19).bytes },
        { "bundle without its time tag", Osc().str ("#bundle").bytes },
    };

    UdpSocket sender;
    ASSERT_TRUE (sender.bound);
    plays = true;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int handled = control.getHandledCount();
        const int ignored = control.getIgnoredCount() + 1;
        sender.sendTo (port, c.bytes);
        EXPECT_TRUE (countsReach (handled, ignored))
            << "handled " << control.getHandledCount() << ", ignored " << control.getIgnoredCount();
    }
    EXPECT_EQ (raisedFlags(), "");
    EXPECT_TRUE (requestedSongs.empty());
    // The refused subscription to port 0 must not have added a subscriber.
    EXPECT_EQ (control.getSubscriberCount(), 0);

    // Well-formed messages still work afterwards, a bundle's elements included.
    const int handled = control.getHandledCount() + 1, ignored = control.getIgnoredCount();
    // A bundle whose element size is the honest 20 bytes is handled, and its element raises next.
    sender.sendTo (port, bundleOf (message ("/transport/next", ","), 20).bytes);
    EXPECT_TRUE (countsReach (handled, ignored));
    EXPECT_EQ (raisedFlags(), "next");
}

TEST_F (OscControlTest, SubscribersHearTheStateWhenItChanges)
{
    // oscdump listens on a port of its own and subscribes it.
    OscDump dump;
    ASSERT_TRUE (dump.started);
    const auto& heard = dump.heard;
    auto hears = [&dump] (const juce::String& text) { return dump.hears (text); };
    // Subscribing makes the server send its whole current state at once, which the four checks
    // after it read as path, type tags and values.
    ASSERT_TRUE (dump.subscribeTo (port)) << heard;
    EXPECT_TRUE (hears ("/show/song is 0 \"\"")) << heard;
    EXPECT_EQ (control.getSubscriberCount(), 1);
    EXPECT_TRUE (hears ("/show/playing i 0")) << heard;
    EXPECT_TRUE (hears ("/show/position f 0.000000")) << heard;
    EXPECT_TRUE (hears ("/memo s \"\"")) << heard;

    OscShowState state;
    state.songNumber = 2;
    state.songName = "Ballad";
    control.publish (state);
    EXPECT_TRUE (hears ("/show/song is 2 \"Ballad\"")) << heard;

    // A song playing: a new position at every turn of the message loop for half
    // a second; the last one always arrives.
    state.playing = true;
    // Only the text heard after this point is counted as position messages.
    const auto before = heard.length();
    int positions = 0;
    // The condition always returns false, so the loop runs the full 500 ms and publishes one new
    // position on every turn of the message loop.
    pumpUntil (
        [&]
        {
            state.position = ++positions * 0.001;
            control.publish (state);
            return false;
        },
        500);
    state.position = 3.0;
    control.publish (state);
    EXPECT_TRUE (hears ("/show/playing i 1")) << heard;
    EXPECT_TRUE (hears ("/show/position f 3.000000")) << heard;
    // Prints how many position messages actually reached the subscriber; only the final 3.0
    // position is asserted, not the count.
    std::cout << "[ figure   ] " << positions + 1 << " positions handed over in 0.5 s reached a subscriber as "
              << dump.count ("/show/position", before) << " position messages\n";

    // A memo holding a non-ASCII UTF-8 character checks that the text reaches the subscriber
    // unchanged.
    state.memo = juce::CharPointer_UTF8 ("Verse \xe2\x91\xa0");
    control.publish (state);
    EXPECT_TRUE (hears (juce::CharPointer_UTF8 ("/memo s \"Verse \xe2\x91\xa0\""))) << heard;

    // A subscriber without a port hears at its own address; unsubscribing ends it.
    UdpSocket listener;
    // With no port argument, the server replies to the sender's own address and port, and the
    // first reply it sends is the song message.
    listener.sendTo (port, message ("/subscribe", ",").bytes);
    EXPECT_EQ (listener.receivePath (10000).value_or ("nothing"), "/show/song");
    EXPECT_EQ (control.getSubscriberCount(), 2);
    listener.sendTo (port, message ("/unsubscribe", ",").bytes);
    // Unsubscribing is matched by the sender's address, so the count drops back to the oscdump
    // subscriber alone.
    EXPECT_TRUE (pumpUntil ([&] { return control.getSubscriberCount() == 1; }, 10000));

    // At most maxSubscribers; one more is ignored and counted.
    for (int i = 0; control.getSubscriberCount() < OscControl::maxSubscribers && i < 100; ++i)
    {
        // Candidate ports start just above oscdump's own port; the limit of 100 attempts keeps the
        // loop bounded if subscriptions stop being accepted.
        const int subscribers = control.getSubscriberCount(), to = dump.port + 1 + i;
        if (to == port)
            continue; // the server's own port would send it its own state
        listener.sendTo (port, message ("/subscribe", ",i").i32 (to).bytes);
        // Each new subscriber is awaited before the next request, so the count read at the top of
        // the loop is current.
        pumpUntil ([&] { return control.getSubscriberCount() > subscribers; }, 10000);
    }
    ASSERT_EQ (control.getSubscriberCount(), OscControl::maxSubscribers);
    const int ignored = control.getIgnoredCount() + 1;
    // The listener unsubscribed earlier, so this request really asks for one subscriber too many.
    listener.sendTo (port, message ("/subscribe", ",").bytes);
    EXPECT_TRUE (pumpUntil ([&] { return control.getIgnoredCount() == ignored; }, 10000));
    EXPECT_EQ (control.getSubscriberCount(), OscControl::maxSubscribers);
}

TEST_F (OscControlTest, BoundToLoopbackUnlessAllowedAndThePortIsFreedAtStop)
{
    EXPECT_EQ (control.getBoundAddress(), "127.0.0.1");
    EXPECT_EQ (control.getBoundPort(), port);
    // Binding the same port fails while the server holds it.
    EXPECT_FALSE (UdpSocket (port).bound);

    control.stop();
    EXPECT_FALSE (control.isRunning());
    EXPECT_TRUE (UdpSocket (port).bound) << "the port is free again";

    // true opens the server on all interfaces, reported as 0.0.0.0.
    ASSERT_TRUE (control.start (port, true).wasOk());
    EXPECT_EQ (control.getBoundAddress(), "0.0.0.0");
    control.stop();
    EXPECT_TRUE (UdpSocket (port).bound);

    // A port another program holds: the reason, and nothing runs.
    UdpSocket holder (port);
    ASSERT_TRUE (holder.bound);
    const auto result = control.start (port, false);
    // The error message names the port and ends with the system's own reason text.
    EXPECT_EQ (result.getErrorMessage(),
               "OSC port " + juce::String (port) + " cannot be opened: Address already in use");
    EXPECT_FALSE (control.isRunning());
}
