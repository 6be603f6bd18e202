#pragma once

#include "app/SpawnedProcess.h"

#include <juce_core/juce_core.h>

#include <netinet/in.h>

#include <optional>
#include <vector>

/** A UDP socket of the test's own, bound to that port (0: any free one). */
class UdpSocket final
{
public:
    explicit UdpSocket (int port = 0, uint32_t address = INADDR_LOOPBACK);
    ~UdpSocket();

    /** Sends a datagram to that port of 127.0.0.1. */
    void sendTo (int port, const std::vector<char>& bytes) const;
    /** The address (first string) of the next datagram, waiting at most that long. */
    std::optional<juce::String> receivePath (int timeoutMs) const;

    int fd = -1;
    bool bound = false;
    int boundPort = 0;

    JUCE_DECLARE_NON_COPYABLE (UdpSocket)
};

/** A UDP port of 127.0.0.1 that nothing holds right now. */
int freeUdpPort();

/** Runs liblo's oscsend to that port of 127.0.0.1 ("/transport/song", "i", "3"); its exit status. */
int oscsend (int port, const juce::StringArray& message);

/** liblo's oscdump, listening on a free port of its own, with what it printed. */
class OscDump final
{
public:
    OscDump();

    /** Pumps the message loop until a line holding that text was printed; false when the time is up. */
    bool hears (const juce::String& text, int timeoutMs = 10000);
    /** Subscribes it at the OSC server on that port (again until the first state arrives, since
        oscdump may not listen yet); true once it has heard the song. */
    bool subscribeTo (int serverPort);
    /** How often the text was printed since that many characters of output. */
    int count (const juce::String& text, int since = 0) const;

    SpawnedProcess process;
    int port = 0;
    bool started = false;
    juce::String heard;

    JUCE_DECLARE_NON_COPYABLE (OscDump)
};
