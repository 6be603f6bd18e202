#pragma once

#include "remote/OscSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

/** The "OSC control" rows of the preferences window's General tab. Each change
    is stored at once (a port brought into its range; a typed text that is no
    number keeps the port stored before) and then applied through
    onOscSettingsChanged, without a restart. A last row tells what the server does. */
class OscPreferences final : private juce::Value::Listener
{
public:
    /** Reads the stored settings (null: the defaults, stored nowhere). */
    explicit OscPreferences (juce::PropertySet* settings);
    ~OscPreferences() override;

    /** The rows, for a property panel to own. */
    juce::Array<juce::PropertyComponent*> createRows();

    const OscSettings& stored() const noexcept { return last; }

    juce::Value enabled, port, allowOtherDevices;

private:
    void valueChanged (juce::Value&) override;

    juce::PropertySet* settings;
    OscSettings last;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OscPreferences)
};

/** Called after an OSC setting was stored (the main window applies them). */
extern std::function<void()> onOscSettingsChanged;

/** What the OSC server does now, for the status row (the main window answers). */
extern std::function<juce::String()> oscStatusText;
