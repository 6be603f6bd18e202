/*
 * Reads and writes the OSC settings as properties, turning any stored value into a flag or a port
 * without failing. numberFrom takes numeric vars, or text made only of digits, signs, points and
 * exponents. read() falls back to each field's default when its value cannot be read.
 */
#include "remote/OscSettings.h"

#include <cmath>

namespace
{
std::optional<double> numberFrom (const juce::var& value)
{
    // A bool counts as a number: true reads as 1.
    if (value.isInt() || value.isInt64() || value.isDouble() || value.isBool())
        return (double) value;
    const auto text = value.toString().trim();
    // Empty text and "abc" are rejected, and so is "+-", which has no digit; "1e5" passes.
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    const auto number = text.getDoubleValue();
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

bool flagFrom (const juce::PropertySet& settings, const char* key, bool fallback)
{
    if (! settings.containsKey (key))
        return fallback;
    const auto value = settings.getValue (key);
    if (value.equalsIgnoreCase ("true"))
        return true;
    if (value.equalsIgnoreCase ("false"))
        return false;
    const auto number = numberFrom (value);
    // Values written by write() are 1 or 0 and come back here through numberFrom.
    return number.has_value() ? *number != 0.0 : fallback;
}
} // namespace

std::optional<int> OscSettings::portFrom (const juce::var& value)
{
    const auto number = numberFrom (value);
    if (! number.has_value())
        return std::nullopt;
    // Examples: "80" gives 1024, "70000" gives 65535, and "9000.6" gives 9001.
    return (int) std::lround (juce::jlimit ((double) minPort, (double) maxPort, *number));
}

OscSettings OscSettings::read (const juce::PropertySet& settings)
{
    OscSettings s;
    s.enabled = flagFrom (settings, enabledKey, s.enabled);
    s.allowOtherDevices = flagFrom (settings, allowOtherDevicesKey, s.allowOtherDevices);
    if (settings.containsKey (portKey))
        s.port = portFrom (settings.getValue (portKey)).value_or (defaultPort);
    return s;
}

void OscSettings::write (juce::PropertySet& settings) const
{
    settings.setValue (enabledKey, enabled ? 1 : 0);
    settings.setValue (portKey, port);
    settings.setValue (allowOtherDevicesKey, allowOtherDevices ? 1 : 0);
}
