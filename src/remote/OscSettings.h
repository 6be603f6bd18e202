#pragma once

#include <juce_core/juce_core.h>

#include <optional>

/** Whether and where the program takes OSC control, as kept in the user
    settings. Every value read is brought into its range: a port out of range is
    clamped, a value that is no number reads as its default, so a damaged
    settings file never stops the program from starting. */
struct OscSettings
{
    bool enabled = false;
    int port = 9000;
    /** Off: only programs on this computer reach the port (bound to 127.0.0.1);
        on: every network interface. */
    bool allowOtherDevices = false;

    static constexpr const char* enabledKey = "oscEnabled";
    static constexpr const char* portKey = "oscPort";
    static constexpr const char* allowOtherDevicesKey = "oscAllowOtherDevices";

    static constexpr int defaultPort = 9000, minPort = 1024, maxPort = 65535;

    /** The settings as stored (absent keys give their defaults). */
    static OscSettings read (const juce::PropertySet& settings);
    /** Stores every key. */
    void write (juce::PropertySet& settings) const;

    /** A port typed or stored as text: clamped to the range; nothing when the text is no number. */
    static std::optional<int> portFrom (const juce::var& value);

    bool operator== (const OscSettings&) const = default;
};
