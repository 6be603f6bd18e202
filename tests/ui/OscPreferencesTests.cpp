// The "OSC control" rows of the General tab drive the program's real OSC
// server without a restart: off by default, on 127.0.0.1 unless other devices
// are allowed, a port brought into range, a busy port told in the status row.

#include "app/Globals.h"
#include "app/OscShowLink.h"
#include "support/OscTestSupport.h"
#include "support/ScriptedDialogs.h"
#include "ui/OscPreferences.h"
#include "ui/PreferencesWindow.h"
#include "ui/SchemeGuard.h"

#include <gtest/gtest.h>

namespace
{
bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void forgetOscSettings()
{
    for (auto* key : { OscSettings::enabledKey, OscSettings::portKey, OscSettings::allowOtherDevicesKey })
        userSettings()->removeValue (key);
}
} // namespace

TEST (OscSettings, StoredValuesAreReadInRange)
{
    struct Case
    {
        const char* enabled;
        const char* port;
        const char* allow;
        OscSettings expected;
    };
    const Case cases[] = {
        { nullptr, nullptr, nullptr, { false, 9000, false } }, // nothing stored: off
        { "1", "8000", "0", { true, 8000, false } },
        { "true", "80", "1", { true, 1024, true } },     // below the range
        { "0", "70000", "0", { false, 65535, false } },  // above it
        { "on", "nine", "yes", { false, 9000, false } }, // no numbers: the defaults
    };
    for (const auto& c : cases)
    {
        juce::PropertySet stored;
        if (c.enabled != nullptr)
            stored.setValue (OscSettings::enabledKey, c.enabled);
        if (c.port != nullptr)
            stored.setValue (OscSettings::portKey, c.port);
        if (c.allow != nullptr)
            stored.setValue (OscSettings::allowOtherDevicesKey, c.allow);
        const auto read = OscSettings::read (stored);
        EXPECT_TRUE (read == c.expected) << c.enabled << " " << c.port << " " << c.allow << " read as " << read.enabled
                                         << " " << read.port << " " << read.allowOtherDevices;
    }
}

TEST (OscPreferences, TheRowsDriveTheServerAtOnce)
{
    SchemeGuard scheme;
    ScriptedDialogs dialogs;
    forgetOscSettings();

    OscShowLink link;
    auto& control = link.getControl();
    EXPECT_FALSE (control.isRunning()) << "off by default";
    ASSERT_NE (oscStatusText, nullptr);
    EXPECT_EQ (oscStatusText(), "Off");

    auto general = std::make_unique<GeneralComponent>();
    ASSERT_NE (general->osc, nullptr);
    auto& rows = *general->osc;
    EXPECT_EQ (rows.port.toString(), "9000");

    // Typed ports: held to the range, or kept when the text is no number.
    for (auto [typed, stored] : { std::pair { "80", 1024 }, std::pair { "port", 1024 }, std::pair { "99999", 65535 } })
    {
        rows.port = typed;
        EXPECT_TRUE (pumpUntil ([&] { return userSettings()->getIntValue (OscSettings::portKey) == stored; })) << typed;
        EXPECT_TRUE (pumpUntil ([&] { return rows.port.toString() == juce::String (stored); })) << typed;
    }
    EXPECT_FALSE (control.isRunning());

    // Switched on: it listens on 127.0.0.1 alone, at once.
    const int port = freeUdpPort();
    rows.port = juce::String (port);
    rows.enabled = true;
    ASSERT_TRUE (pumpUntil ([&] { return control.isRunning(); }));
    EXPECT_EQ (control.getBoundAddress() + ":" + juce::String (control.getBoundPort()),
               "127.0.0.1:" + juce::String (port));
    EXPECT_EQ (oscStatusText(),
               "Listening on 127.0.0.1:" + juce::String (port) + "; 0 subscribers; 0 messages ignored");
    EXPECT_EQ (userSettings()->getIntValue (OscSettings::enabledKey), 1);

    // Other devices allowed: every interface.
    rows.allowOtherDevices = true;
    EXPECT_TRUE (pumpUntil ([&] { return control.getBoundAddress() == "0.0.0.0"; }));
    rows.allowOtherDevices = false;
    EXPECT_TRUE (pumpUntil ([&] { return control.getBoundAddress() == "127.0.0.1"; }));

    // Another port: the old one is free again.
    const int otherPort = freeUdpPort();
    rows.port = juce::String (otherPort);
    EXPECT_TRUE (pumpUntil ([&] { return control.getBoundPort() == otherPort; }));
    EXPECT_TRUE (UdpSocket (port).bound);

    // A port another program holds: said in the status row, nothing runs; tried
    // again at the next change once it is free.
    {
        UdpSocket holder (port);
        ASSERT_TRUE (holder.bound);
        rows.port = juce::String (port);
        EXPECT_TRUE (pumpUntil ([&] { return ! control.isRunning(); }));
        EXPECT_EQ (oscStatusText(), "OSC port " + juce::String (port) + " cannot be opened: Address already in use");
    }
    rows.allowOtherDevices = true;
    EXPECT_TRUE (pumpUntil ([&] { return control.isRunning() && control.getBoundPort() == port; }));

    // Off: the port is free.
    rows.enabled = false;
    EXPECT_TRUE (pumpUntil ([&] { return ! control.isRunning(); }));
    EXPECT_TRUE (UdpSocket (port).bound);
    EXPECT_EQ (oscStatusText(), "Off");

    general.reset();
    forgetOscSettings();
}
