#include "support/OscTestSupport.h"

#include "support/AudioTestSupport.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

UdpSocket::UdpSocket (int port, uint32_t address)
{
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_port = htons ((uint16_t) port);
    a.sin_addr.s_addr = htonl (address);
    bound = ::bind (fd, reinterpret_cast<sockaddr*> (&a), sizeof (a)) == 0;
    socklen_t length = sizeof (a);
    ::getsockname (fd, reinterpret_cast<sockaddr*> (&a), &length);
    boundPort = ntohs (a.sin_port);
}

UdpSocket::~UdpSocket()
{
    ::close (fd);
}

void UdpSocket::sendTo (int port, const std::vector<char>& bytes) const
{
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons ((uint16_t) port);
    to.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    ::sendto (fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*> (&to), sizeof (to));
}

std::optional<juce::String> UdpSocket::receivePath (int timeoutMs) const
{
    pollfd p { fd, POLLIN, 0 };
    if (::poll (&p, 1, timeoutMs) <= 0)
        return std::nullopt;
    // The buffer is zero-filled and read with one byte to spare, so it always ends in a NUL.
    // juce::String stops at the first NUL, which in an OSC packet ends the address pattern.
    char data[2048] = {};
    const auto n = ::recv (fd, data, sizeof (data) - 1, 0);
    return n > 0 ? std::optional<juce::String> (juce::String (data)) : std::nullopt;
}

int freeUdpPort()
{
    // The temporary socket closes as it goes out of scope, which releases the port the kernel
    // assigned.
    return UdpSocket().boundPort;
}

int oscsend (int port, const juce::StringArray& message)
{
    SpawnedProcess process;
    juce::StringArray args { "oscsend", "127.0.0.1", juce::String (port) };
    args.addArray (message);
    if (! process.start (args, 0))
        return -1;
    // -1 covers both a failed launch and a run longer than 10 seconds.
    return process.waitForProcessToFinish (10000) ? (int) process.getExitCode() : -1;
}

OscDump::OscDump() : port (freeUdpPort())
{
    started = process.start ({ "oscdump", "-L", juce::String (port) }, SpawnedProcess::wantStdOut);
}

bool OscDump::hears (const juce::String& text, int timeoutMs)
{
    return pumpUntil (
        [&]
        {
            char chunk[4096];
            // Each pass drains all output available now. heard keeps growing across calls, so text
            // printed before this call also counts.
            for (int n; (n = process.readProcessOutput (chunk, sizeof (chunk))) > 0;)
                heard += juce::String::fromUTF8 (chunk, n);
            return heard.contains (text);
        },
        timeoutMs);
}

bool OscDump::subscribeTo (int serverPort)
{
    return pumpUntil (
        [&]
        {
            oscsend (serverPort, { "/subscribe", "i", juce::String (port) });
            return hears ("/show/song ", 500);
        },
        20000);
}

int OscDump::count (const juce::String& text, int since) const
{
    const auto part = heard.substring (since);
    int found = 0;
    // Occurrences may overlap, since each search starts again at at + 1: "aa" is found twice in
    // "aaa".
    for (int at = part.indexOf (text); at >= 0; at = part.indexOf (at + 1, text))
        ++found;
    return found;
}
