/*
 * Runs OSC control over a UDP socket the program opens itself. A Server owns a thread that polls
 * the socket and an eventfd, decodes packets and bundles with liblo, keeps the subscriber list and
 * sends subscribers the show state. The message thread reaches the server only through handOver(),
 * which copies the state under a try-lock and writes the eventfd. The server copies that state out
 * in takeState() and sends only what differs from what it last sent. Play, stop and song requests
 * go the other way through a one-writer, one-reader FIFO and an async update, so the message
 * thread decides them.
 */
#include "remote/OscControl.h"

#include "app/EventFlags.h"

#include <lo/lo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

/** The number a one-argument message carries, when it is a whole number. */
std::optional<long long> wholeNumber (char type, const lo_arg* arg)
{
    // Integers pass through as they are. Floats and doubles count only when finite, at most 1e9 in
    // size and within 1e-6 of a whole number. Any other type tag, such as a string, gives nothing.
    double value = 0.0;
    switch (type)
    {
        case LO_INT32:
            return arg->i;
        case LO_INT64:
            return (long long) arg->h;
        case LO_FLOAT:
            value = arg->f;
            break;
        case LO_DOUBLE:
            value = arg->d;
            break;
        default:
            return std::nullopt;
    }
    // For example, a double 7.0000001 gives 7, while 7.25 and NaN give nothing. The 1e9 bound
    // keeps llround well inside the range of long long.
    if (! std::isfinite (value) || std::abs (value) > 1.0e9 || std::abs (value - std::round (value)) > 1.0e-6)
        return std::nullopt;
    return (long long) std::llround (value);
}

// Compares only the IPv4 address and the port, both still in network byte order, so two records
// from separate recvfrom calls match for the same sender.
bool sameAddress (const sockaddr_in& a, const sockaddr_in& b)
{
    return a.sin_addr.s_addr == b.sin_addr.s_addr && a.sin_port == b.sin_port;
}

/** One encoded message, ready to go to every subscriber. */
class Encoded final
{
public:
    // Takes ownership of the message and frees it at once, so only the serialised buffer lives on;
    // the destructor releases it with std::free. sendTo skips a null buffer.
    explicit Encoded (const char* path, lo_message message)
    {
        data = lo_message_serialise (message, path, nullptr, &size);
        lo_message_free (message);
    }
    ~Encoded() { std::free (data); }

    void sendTo (int fd, const sockaddr_in& to) const
    {
        // Never waits: a datagram the system cannot take now is dropped, and the
        // next change sends the state again.
        if (data != nullptr)
            ::sendto (fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL, reinterpret_cast<const sockaddr*> (&to),
                      sizeof (to));
    }

private:
    void* data = nullptr;
    size_t size = 0;

    // Non-copyable, so the buffer is freed exactly once.
    JUCE_DECLARE_NON_COPYABLE (Encoded)
};
} // namespace

//==============================================================================
/** The OSC thread with its socket: receives and decodes, keeps the subscribers
    and sends them the state. Everything but handOver() and the destructor runs
    on that thread. */
class OscControl::Server final
{
public:
    // Takes ownership of both descriptors. The thread starts in the body, after every member (the
    // flag, the lock, the subscriber list) has been built, so run() never sees a half-built
    // object.
    Server (OscControl& o, int socketFd, int wakeEventFd) : owner (o), fd (socketFd), wakeFd (wakeEventFd)
    {
        thread = std::thread ([this] { run(); });
    }

    // The order matters: set the flag, wake poll, join, and only then close. Closing first would
    // let the running thread poll or send on a closed or reused descriptor.
    ~Server()
    {
        exitRequested.store (true);
        wake();
        thread.join();
        ::close (fd);
        ::close (wakeFd);
    }

    /** Message thread: hands the state over unless the OSC thread is copying the
        last one right now; false then (the caller tries again later). */
    bool handOver (const OscShowState& state)
    {
        // try_to_lock keeps the message thread from blocking. The only other holder is
        // takeState(), and only for one copy.
        std::unique_lock<std::mutex> lock (stateLock, std::try_to_lock);
        if (! lock.owns_lock())
            return false;
        shared = state;
        // Tells takeState() that this copy is new, so it is taken once.
        sharedFresh = true;
        lock.unlock();
        // Wakes the thread after unlocking, so that it can take the lock at once.
        wake();
        return true;
    }

    int socket() const noexcept { return fd; }

private:
    void wake()
    {
        const uint64_t one = 1;
        // Each write adds to the eventfd counter. Several wakes made before the thread reads merge
        // into one poll return.
        [[maybe_unused]] auto written = ::write (wakeFd, &one, sizeof (one)); // never blocks (EFD_NONBLOCK)
    }

    void run()
    {
        while (! exitRequested.load())
        {
            // -1 means poll waits until a packet or a wake arrives. With a position held back,
            // poll waits until it is due plus 1 ms, so now >= due on waking. For example, 37.4 ms
            // left truncates to 37 and gives a 38 ms timeout; an overdue position gives 0.
            int timeoutMs = -1;
            if (positionPending)
                timeoutMs = (int) std::max<long long> (
                    0, std::chrono::duration_cast<std::chrono::milliseconds> (positionDue - Clock::now()).count() + 1);

            pollfd fds[2] = { { fd, POLLIN, 0 }, { wakeFd, POLLIN, 0 } };
            // Any poll failure other than EINTR ends the thread; EINTR just goes round the loop
            // again.
            if (::poll (fds, 2, timeoutMs) < 0 && errno != EINTR)
                break;

            if ((fds[1].revents & POLLIN) != 0)
            {
                uint64_t count = 0;
                // Reading the eventfd resets its counter, so poll does not return at once again.
                [[maybe_unused]] auto readBytes = ::read (wakeFd, &count, sizeof (count));
            }
            // Checked after draining, so a destructor's request ends the loop without handling
            // more packets.
            if (exitRequested.load())
                break;
            if ((fds[0].revents & POLLIN) != 0)
                receivePending();

            // Runs on every pass, whether a packet, a handOver or a timeout woke the thread. The
            // timeout is how a held-back position finally goes out.
            takeState();
            sendChanges();
        }
    }

    void receivePending()
    {
        // A bounded batch, so that a flood never keeps the state from going out.
        for (int i = 0; i < 256; ++i)
        {
            sockaddr_in from {};
            socklen_t fromLength = sizeof (from);
            // MSG_TRUNC makes recvfrom return the full length even when the datagram exceeds the
            // buffer. An oversized datagram is therefore counted as ignored, not parsed cut short.
            // The loop ends when nothing is left to read and recvfrom fails.
            const auto received = ::recvfrom (fd, buffer.data(), buffer.size(), MSG_DONTWAIT | MSG_TRUNC,
                                              reinterpret_cast<sockaddr*> (&from), &fromLength);
            if (received < 0)
                return;
            if (received > (ssize_t) maxPacketBytes || from.sin_family != AF_INET)
                ++owner.ignored;
            else
                handlePacket (buffer.data(), (int) received, from, 0);
        }
    }

    // A bundle is laid out as the 8-byte tag, an 8-byte time tag, then elements, each led by a
    // 4-byte big-endian size. depth caps nesting at four levels. A bad element stops the rest of
    // the bundle, but elements before it have already been acted on.
    void handlePacket (char* data, int size, const sockaddr_in& from, int depth)
    {
        static constexpr char bundleTag[8] = { '#', 'b', 'u', 'n', 'd', 'l', 'e', 0 };
        if (size >= 8 && std::memcmp (data, bundleTag, 8) == 0)
        {
            // A bundle: its elements are acted on at once, whatever their time tag.
            if (size < 16 || depth >= 4)
            {
                ++owner.ignored;
                return;
            }
            for (int at = 16; at < size;)
            {
                uint32_t networkSize = 0;
                if (at + 4 > size)
                {
                    ++owner.ignored;
                    return;
                }
                std::memcpy (&networkSize, data + at, 4);
                // Held in 64 bits so that at + 4 + elementSize cannot overflow for sizes near
                // 2^32. Example: at 16 with an element of 20 moves at to 40, which the packet size
                // must reach.
                const auto elementSize = (int64_t) ntohl (networkSize);
                if (elementSize <= 0 || elementSize % 4 != 0 || at + 4 + elementSize > size)
                {
                    ++owner.ignored;
                    return;
                }
                handlePacket (data + at + 4, (int) elementSize, from, depth + 1);
                at += 4 + (int) elementSize;
            }
            return;
        }

        // strnlen stops at the packet's end, so a path with no NUL terminator is read no further
        // than size.
        const auto path = juce::String::fromUTF8 (data, (int) strnlen (data, (size_t) size));
        int result = 0;
        auto* message = lo_message_deserialise (data, (size_t) size, &result);
        if (message == nullptr)
        {
            ++owner.ignored;
            return;
        }
        const bool acted = handleMessage (path, message, from);
        lo_message_free (message);
        if (! acted)
            ++owner.ignored;
    }

    /** False when the message is not one of ours, or its arguments are wrong. */
    bool handleMessage (const juce::String& path, lo_message message, const sockaddr_in& from)
    {
        const int argc = lo_message_get_argc (message);
        const char* types = lo_message_get_types (message);
        lo_arg** argv = lo_message_get_argv (message);
        // The number is only looked for when there is exactly one argument, so types[0] and
        // argv[0] exist.
        const auto number = argc == 1 ? wholeNumber (types[0], argv[0]) : std::nullopt;

        // Without a port, subscribe and unsubscribe use the sender's own address and port.
        if (argc == 0)
        {
            if (path == "/transport/play")
                owner.post ({ Request::Kind::play, 0 });
            else if (path == "/transport/stop")
                owner.post ({ Request::Kind::stop, 0 });
            else if (path == "/transport/next")
                raiseAndCount (nextEventReceived);
            else if (path == "/transport/prev")
                raiseAndCount (prevEventReceived);
            else if (path == "/transport/rewind")
                raiseAndCount (rewindEventReceived);
            else if (path == "/subscribe")
                return subscribe (from);
            else if (path == "/unsubscribe")
                unsubscribe (from);
            else
                return false;
            return true;
        }

        // Rejects every other argument shape here, including a one-argument play or stop.
        if (! number.has_value())
            return false;

        if (path == "/transport/song" && *number >= 1 && *number <= 100000)
        {
            owner.post ({ Request::Kind::song, (int) *number });
            return true;
        }
        // Keeps the sender's address but replaces its port. For example, "/subscribe 9001" sent
        // from port 53000 of a host subscribes port 9001 of that host.
        if ((path == "/subscribe" || path == "/unsubscribe") && *number >= 1 && *number <= 65535)
        {
            auto to = from;
            to.sin_port = htons ((uint16_t) *number);
            if (path == "/subscribe")
                return subscribe (to);
            unsubscribe (to);
            return true;
        }
        return false;
    }

    void raiseAndCount (std::atomic<bool>& flag)
    {
        raiseEventWithoutLocking (flag);
        ++owner.handled;
    }

    // A known subscriber is not added again, but it still gets the whole state resent. New
    // subscribers beyond maxSubscribers are refused.
    bool subscribe (const sockaddr_in& to)
    {
        auto known = std::find_if (subscribers.begin(), subscribers.end(),
                                   [&to] (const sockaddr_in& s) { return sameAddress (s, to); });
        if (known == subscribers.end())
        {
            if ((int) subscribers.size() >= maxSubscribers)
                return false;
            subscribers.push_back (to);
            // Mirrors the count into an atomic so the message thread can read it.
            owner.subscribers.store ((int) subscribers.size());
        }
        ++owner.handled;
        // The others first hear what changed; a new (or renewed) subscriber then
        // hears the whole state at once.
        takeState();
        sendChanges();
        // Sent from current, including a position that sendChanges may still be holding back, so
        // the newcomer starts from the latest values.
        const std::vector<sockaddr_in> one { to };
        sendSong (current, one);
        sendPlaying (current, one);
        sendPosition (current, one);
        sendMemo (current, one);
        return true;
    }

    void unsubscribe (const sockaddr_in& to)
    {
        // Removing an address that was never subscribed still counts as handled.
        subscribers.erase (std::remove_if (subscribers.begin(), subscribers.end(),
                                           [&to] (const sockaddr_in& s) { return sameAddress (s, to); }),
                           subscribers.end());
        owner.subscribers.store ((int) subscribers.size());
        ++owner.handled;
    }

    void takeState()
    {
        std::lock_guard<std::mutex> lock (stateLock);
        if (sharedFresh)
        {
            current = shared;
            sharedFresh = false;
        }
    }

    void sendChanges()
    {
        // With nobody listening, sent follows current and nothing is held back. This way a later
        // subscriber gets no stale changes, only the full state that subscribe() sends.
        if (subscribers.empty())
        {
            sent = current;
            positionPending = false;
            return;
        }

        const bool songChanged = current.songNumber != sent.songNumber || current.songName != sent.songName;
        const bool playingChanged = current.playing != sent.playing;
        if (songChanged)
            sendSong (current, subscribers);
        if (playingChanged)
            sendPlaying (current, subscribers);

        // Cleared here and set again below only if the position must wait.
        positionPending = false;
        if (current.position != sent.position)
        {
            // Within a song the position goes out at most ten times a second; a new
            // song, a start or a stop sends it at once.
            const auto due = lastPositionSent + interval();
            // Example: the last position went out at t, so it is due at t+100 ms. A change at t+30
            // ms is held back with positionDue t+100 ms, and the poll timeout sends it then.
            if (songChanged || playingChanged || Clock::now() >= due)
            {
                sendPosition (current, subscribers);
                lastPositionSent = Clock::now();
            }
            else
            {
                positionPending = true;
                positionDue = due;
            }
        }

        if (current.memo != sent.memo)
            sendMemo (current, subscribers);

        // While the position is held back, sent keeps the old position. The next pass therefore
        // still sees a difference and sends it; otherwise the held-back value would be lost.
        const auto position = positionPending ? sent.position : current.position;
        sent = current;
        sent.position = position;
    }

    static Clock::duration interval()
    {
        return std::chrono::duration_cast<Clock::duration> (std::chrono::duration<double> (positionInterval));
    }

    void sendSong (const OscShowState& state, const std::vector<sockaddr_in>& to) const
    {
        auto* m = lo_message_new();
        lo_message_add_int32 (m, state.songNumber);
        lo_message_add_string (m, state.songName.toRawUTF8());
        // The message is serialised once and the same bytes go to each subscriber.
        sendToAll (Encoded ("/show/song", m), to);
    }

    void sendPlaying (const OscShowState& state, const std::vector<sockaddr_in>& to) const
    {
        auto* m = lo_message_new();
        lo_message_add_int32 (m, state.playing ? 1 : 0);
        sendToAll (Encoded ("/show/playing", m), to);
    }

    void sendPosition (const OscShowState& state, const std::vector<sockaddr_in>& to) const
    {
        auto* m = lo_message_new();
        lo_message_add_float (m, (float) state.position);
        sendToAll (Encoded ("/show/position", m), to);
    }

    void sendMemo (const OscShowState& state, const std::vector<sockaddr_in>& to) const
    {
        auto* m = lo_message_new();
        lo_message_add_string (m, state.memo.toRawUTF8());
        sendToAll (Encoded ("/memo", m), to);
    }

    void sendToAll (const Encoded& message, const std::vector<sockaddr_in>& to) const
    {
        for (const auto& address : to)
            message.sendTo (fd, address);
    }

    OscControl& owner;
    const int fd, wakeFd;
    std::thread thread;
    std::atomic<bool> exitRequested { false };

    std::mutex stateLock; // held only to copy the state; the message thread never waits for it
    OscShowState shared;
    // Guarded by stateLock, like shared.
    bool sharedFresh = false;

    // The OSC thread's own.
    alignas (8) std::array<char, maxPacketBytes> buffer {}; // aligned for OSC's 32-bit fields
    // At most maxSubscribers entries, with no two matching by sameAddress.
    std::vector<sockaddr_in> subscribers;
    // current is the latest state taken. sent is what subscribers have heard, except for a
    // held-back position.
    OscShowState current, sent;
    // A default time point, long past, so the first position change goes out at once.
    Clock::time_point lastPositionSent {};
    Clock::time_point positionDue {};
    bool positionPending = false;

    JUCE_DECLARE_NON_COPYABLE (Server)
};

//==============================================================================
OscControl::OscControl() = default;

// stop() joins the OSC thread first, so no post() can follow. Only then is a pending update
// cancelled.
OscControl::~OscControl()
{
    stop();
    cancelPendingUpdate();
}

juce::Result OscControl::start (int port, bool allowOtherDevices)
{
    // Releasing the old socket first lets the same port be bound again.
    stop();

    const auto failure = [port] (const char* what)
    { return juce::Result::fail ("OSC port " + juce::String (port) + " cannot be opened: " + what); };

    const int fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return failure (std::strerror (errno));

    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons ((uint16_t) port);
    address.sin_addr.s_addr = htonl (allowOtherDevices ? INADDR_ANY : INADDR_LOOPBACK);
    // htons truncates an out-of-range port, but the range test comes first and skips bind then.
    if (port < 1 || port > 65535 || ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        const auto reason =
            port < 1 || port > 65535 ? juce::String ("no such port") : juce::String (std::strerror (errno));
        ::close (fd);
        return failure (reason.toRawUTF8());
    }

    const int wakeFd = ::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0)
    {
        const juce::String reason (std::strerror (errno));
        ::close (fd);
        return failure (reason.toRawUTF8());
    }

    server = std::make_unique<Server> (*this, fd, wakeFd);
    // Resetting this makes publish() hand over even a state equal to the last one.
    lastHandedOver.reset(); // the new server hears the next state whatever it is
    return juce::Result::ok();
}

void OscControl::stop()
{
    // Destroying the server joins its thread and closes both descriptors. The count is zeroed
    // because the subscriber list lived in the server.
    server.reset();
    subscribers.store (0);
}

namespace
{
std::optional<sockaddr_in> boundAddressOf (int fd)
{
    sockaddr_in address {};
    socklen_t length = sizeof (address);
    if (::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0)
        return std::nullopt;
    return address;
}
} // namespace

juce::String OscControl::getBoundAddress() const
{
    if (server == nullptr)
        return {};
    const auto address = boundAddressOf (server->socket());
    if (! address.has_value())
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop (AF_INET, &address->sin_addr, text, sizeof (text));
    return text;
}

int OscControl::getBoundPort() const
{
    if (server == nullptr)
        return 0;
    const auto address = boundAddressOf (server->socket());
    return address.has_value() ? (int) ntohs (address->sin_port) : 0;
}

void OscControl::publish (const OscShowState& state)
{
    // Identical states are skipped. When handOver fails, lastHandedOver stays as it was, so the
    // next publish tries again even with the same state.
    if (server == nullptr || state == lastHandedOver)
        return;
    if (server->handOver (state))
        lastHandedOver = state;
}

void OscControl::post (Request request)
{
    {
        // The write scope commits at the closing brace, before the async update is triggered, so
        // the message thread always finds the request. A full FIFO gives no slot, and the request
        // is counted as ignored.
        auto scope = requestFifo.write (1);
        if (scope.blockSize1 == 0)
        {
            ++ignored;
            return;
        }
        requests[(size_t) scope.startIndex1] = request;
    }
    triggerAsyncUpdate();
}

void OscControl::handleAsyncUpdate()
{
    // One async callback drains every queued request, since several triggers before it runs merge
    // into one.
    for (;;)
    {
        Request request;
        {
            auto scope = requestFifo.read (1);
            if (scope.blockSize1 == 0)
                return;
            // Copied out so the read scope can close and free the slot before the request is acted
            // on.
            request = requests[(size_t) scope.startIndex1];
        }

        if (request.kind == Request::Kind::song)
        {
            // A missing callback or a refusal counts as ignored.
            if (onSongRequested != nullptr && onSongRequested (request.songNumber))
                ++handled;
            else
                ++ignored;
            continue;
        }

        // Play goes ahead only while nothing plays, stop only while something does:
        // either then raises the start/stop event, with every rule it has.
        const bool plays = transportPlays != nullptr && transportPlays();
        // Play while nothing plays gives false == false, and stop while something plays gives true
        // == true; both raise the event. Any other case does nothing but is still counted as
        // handled.
        if (plays == (request.kind == Request::Kind::stop))
            raiseEvent (startEventReceived);
        ++handled;
    }
}
