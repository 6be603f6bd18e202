/*
 * Lets the preferences window edit the OSC server's settings. OscPreferences loads the stored
 * OscSettings into three Values, which the rows from createRows edit. Each edit reaches
 * valueChanged, which rebuilds the settings, writes them and calls onOscSettingsChanged only when
 * they differ from the last stored ones. The two global hooks are empty until other code sets
 * them, and the rows check for that.
 */
#include "ui/OscPreferences.h"

#include "ui/PreferencesWindow.h"

std::function<void()> onOscSettingsChanged;
std::function<juce::String()> oscStatusText;

namespace
{
/** A read-only row that shows the OSC server's state, refreshed while it shows. */
class OscStatusRow final : public juce::PropertyComponent, private juce::Timer
{
public:
    OscStatusRow() : juce::PropertyComponent ("OSC status", 25)
    {
        addAndMakeVisible (text);
        refresh();
        // Polls every 500 ms for as long as the row exists.
        startTimer (500);
    }

    void refresh() override
    {
        // Shows "Off" while no status hook is set.
        text.setText (oscStatusText != nullptr ? oscStatusText() : juce::String ("Off"), juce::dontSendNotification);
        text.setTooltip (text.getText());
    }

private:
    void timerCallback() override { refresh(); }

    juce::Label text;
};
} // namespace

OscPreferences::OscPreferences (juce::PropertySet* s) : settings (s)
{
    // Without a property set, the defaults are used and edits are never written.
    last = settings != nullptr ? OscSettings::read (*settings) : OscSettings();
    enabled = last.enabled;
    port = juce::String (last.port);
    allowOtherDevices = last.allowOtherDevices;
    for (auto* value : { &enabled, &port, &allowOtherDevices })
        value->addListener (this);
}

OscPreferences::~OscPreferences()
{
    // Listeners come off the three Values registered in the constructor.
    for (auto* value : { &enabled, &port, &allowOtherDevices })
        value->removeListener (this);
}

juce::Array<juce::PropertyComponent*> OscPreferences::createRows()
{
    return {
        new MyBooleanPropertyComponent (enabled, "Receive OSC control", "Enable"),
        new MyTextPropertyComponent (port, "OSC port (UDP, 1024-65535)", 5, false),
        new MyBooleanPropertyComponent (allowOtherDevices, "Allow other devices on the network", "Enable"),
        new OscStatusRow(),
    };
}

void OscPreferences::valueChanged (juce::Value&)
{
    auto now = last;
    now.enabled = (bool) enabled.getValue();
    now.allowOtherDevices = (bool) allowOtherDevices.getValue();
    // When portFrom gives no port, the last stored port is kept.
    now.port = OscSettings::portFrom (port.getValue()).value_or (last.port);

    // A port held to its range, or text that is no number, shows what is stored.
    if (port.toString().trim() != juce::String (now.port))
        port = juce::String (now.port);

    // An edit that leaves the settings as they were, such as retyping the same port, neither
    // writes nor notifies.
    if (now == last)
        return;
    last = now;
    if (settings != nullptr)
        last.write (*settings);
    if (onOscSettingsChanged != nullptr)
        onOscSettingsChanged();
}
