/*
 * Builds and runs the modal preferences window, whose PrefPanel holds a General tab and an
 * Audio/MIDI tab. GeneralComponent reads the globals from the user settings and holds each in a
 * juce::Value bound to a property row. Its valueChanged writes every edit back to the settings and
 * to the matching global at once, holding numbers to their ranges. The timecode and OSC rows come
 * from their own classes. Font and colour edits ask for one async look-and-feel rebuild.
 * showPreferencesWindow saves the audio device state after the modal loop ends, and destroying the
 * window lets the General tab ask for a restart when the lighting controller changed.
 */
#include "ui/PreferencesWindow.h"

#include "app/Globals.h"
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "data/MediaLibrary.h"
#include "lighting/VovirLink.h"
#include "ui/ColourScheme.h"
#include "ui/OscPreferences.h"
#include "ui/TimecodePreferences.h"
#include "ui/UserDialogs.h"
#include "ui/VovirLookAndFeel.h"

#include <cmath>

// Hooks set by other code; each is called only when set.
std::function<void (PreferencesWindow&)> onPreferencesShown;
std::function<void()> onMediaFolderChanged;

namespace
{
juce::PropertiesFile* settings()
{
    return userSettings();
}

/** A typed number; nothing for text that is no (finite) number. */
std::optional<double> typedNumber (const juce::var& value)
{
    // Only digits, signs, points and e pass the filter, and at least one digit is required, so "-"
    // or "e" alone is no number. A value that parses to infinity or NaN is also refused.
    auto text = value.toString().trim();
    if (text.isEmpty() || ! text.containsOnly ("0123456789.+-eE") || ! text.containsAnyOf ("0123456789"))
        return std::nullopt;
    auto number = text.getDoubleValue();
    return std::isfinite (number) ? std::optional<double> (number) : std::nullopt;
}

// Every stored number goes through this same narrowing to float, so showStored compares a typed
// value and a stored one at equal precision.
float singlePrecision (double value)
{
    return (float) value;
}

// The colour is stored as its 32-bit ARGB read as an int and written in decimal. An opaque colour
// therefore comes out negative: ARGB 0xff000000 gives "-16777216".
juce::String colourSettingText (juce::Colour colour)
{
    return juce::String ((int) colour.getARGB());
}
} // namespace

//==============================================================================
MyBooleanPropertyComponent::MyBooleanPropertyComponent (const juce::Value& value, const juce::String& name,
                                                        const juce::String& buttonText)
    : juce::PropertyComponent (name, 25), onText (buttonText), offText (buttonText)
{
    // The toggle's state refers to the given Value, so the row and the GeneralComponent Value stay
    // in step both ways.
    addAndMakeVisible (toggle);
    toggle.setButtonText (buttonText);
    // Clicks don't flip the toggle themselves; buttonClicked flips it with a notification, which
    // writes the shared Value.
    toggle.setClickingTogglesState (false);
    toggle.getToggleStateValue().referTo (value);
    toggle.addListener (this);
}

MyBooleanPropertyComponent::~MyBooleanPropertyComponent()
{
    toggle.removeListener (this);
}

bool MyBooleanPropertyComponent::getState() const
{
    return toggle.getToggleState();
}

void MyBooleanPropertyComponent::setState (bool newState)
{
    toggle.setToggleState (newState, juce::sendNotification);
}

void MyBooleanPropertyComponent::refresh()
{
    // The state is set again silently and the matching text chosen; both texts are the same
    // buttonText given at construction.
    toggle.setToggleState (getState(), juce::dontSendNotification);
    toggle.setButtonText (getState() ? onText : offText);
}

void MyBooleanPropertyComponent::paint (juce::Graphics& g)
{
    juce::PropertyComponent::paint (g);
    // The toggle's area is filled darker and outlined in the combo box outline colour.
    g.setColour (darkerColour);
    g.fillRect (toggle.getBounds());
    g.setColour (findColour (juce::ComboBox::outlineColourId));
    g.drawRect (toggle.getBounds(), 1);
}

void MyBooleanPropertyComponent::buttonClicked (juce::Button*)
{
    setState (! getState());
}

//==============================================================================
MyTextPropLabel::MyTextPropLabel (MyTextPropertyComponent& ownerRow, int maximumChars, bool isMultiLine)
    : juce::Label ({}, {}), owner (ownerRow), maxChars (maximumChars), multiLine (isMultiLine)
{
    // A single or double click starts editing, and leaving the field keeps what was typed rather
    // than discarding it.
    setEditable (true, true, false);
    setFont (raFont (defFontSz));
}

juce::TextEditor* MyTextPropLabel::createEditorComponent()
{
    auto* field = juce::Label::createEditorComponent();
    // Caps the typed length: font rows allow 2 characters, so "100" can't be typed; fade and
    // export rows allow 4.
    field->setInputRestrictions (maxChars);
    field->setMultiLine (multiLine);
    field->setColour (juce::TextEditor::backgroundColourId, darkestColour);
    field->setColour (juce::TextEditor::textColourId, textColour);
    return field;
}

void MyTextPropLabel::textWasEdited()
{
    // The owner's Value is written only on a real difference, so its listeners don't fire for an
    // unchanged edit.
    if (owner.getText() != getText())
        owner.setText (getText());
}

MyTextPropertyComponent::MyTextPropertyComponent (const juce::Value& value, const juce::String& name, int maxChars,
                                                  bool multiLine)
    : juce::PropertyComponent (name, 25), label (*this, maxChars, multiLine)
{
    // The label's text refers to textValue, which refers to the given Value. Typing writes through
    // to GeneralComponent, and a value put back by showStored shows in the label.
    textValue.referTo (value);
    addAndMakeVisible (label);
    label.getTextValue().referTo (textValue);
}

juce::String MyTextPropertyComponent::getText() const
{
    return textValue.toString();
}

void MyTextPropertyComponent::setText (const juce::String& newText)
{
    textValue = newText;
}

void MyTextPropertyComponent::refresh()
{
    label.setText (getText(), juce::dontSendNotification);
}

//==============================================================================
ColourPropertyComponent::ColourPropertyComponent (GeneralComponent* ownerTab, int colour, const juce::String& name)
    : juce::PropertyComponent (name, 200), selector (juce::ColourSelector::showColourspace, 4, 7), owner (ownerTab),
      initial ((juce::uint32) colour)
{
    addAndMakeVisible (selector);
    selector.addChangeListener (this);
    // With sendNotification the starting colour is reported as well, through the change
    // broadcaster after construction. colourChanged therefore runs once per row when the tab opens
    // and stores that colour again.
    selector.setCurrentColour (initial, juce::sendNotification);
}

ColourPropertyComponent::~ColourPropertyComponent()
{
    selector.removeChangeListener (this);
}

void ColourPropertyComponent::refresh()
{
    // Keeps the selector on its current colour without reporting it.
    selector.setCurrentColour (selector.getCurrentColour(), juce::dontSendNotification);
}

void ColourPropertyComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // Alpha is forced to 0xff, so the stored colour is always opaque; without an owner nothing is
    // stored.
    if (owner != nullptr)
        owner->colourChanged (&selector, selector.getCurrentColour().withAlpha ((juce::uint8) 0xff));
}

//==============================================================================
FolderLabel::FolderLabel() : juce::Label ({}, {})
{
    setEditable (false);
}

void FolderLabel::mouseDown (const juce::MouseEvent&)
{
    // Opens at the current global folder. Cancelling leaves the text as it was; a choice sets it
    // with a notification. Through the Value it refers to, that reaches
    // GeneralComponent::valueChanged and then changeMediaFolder.
    auto chosen = userDialogs().chooseFolder ("Choose media folder", juce::File (mediaFolder));
    if (chosen.has_value())
        setText (chosen->getFullPathName(), juce::sendNotification);
}

FolderPropertyComponent::FolderPropertyComponent (const juce::Value& mediaFolderValue)
    : juce::PropertyComponent ("Media files location", 25)
{
    addAndMakeVisible (label);
    label.getTextValue().referTo (mediaFolderValue);
}

//==============================================================================
GeneralComponent::GeneralComponent() : ColouredBox ("General", mainColour)
{
    auto* userPrefs = settings();
    // has is false for every key when there are no settings, so each global keeps its current
    // value.
    auto has = [userPrefs] (const char* key) { return userPrefs != nullptr && userPrefs->containsKey (key); };

    // The globals are read again from the settings, each held to the range the
    // program applies at start-up.
    if (has ("useVeridura"))
        useVid = userPrefs->getIntValue ("useVeridura");
    // Remembered so the destructor can tell whether the lighting controller was switched while the
    // tab was open.
    controllerAtOpen = useVid != 0;
    if (has ("mediaFolder"))
    {
        mediaFolder = userPrefs->getValue ("mediaFolder");
        // The global folder always ends in "/": a stored "/x/Media" becomes "/x/Media/".
        if (! mediaFolder.endsWith ("/"))
            mediaFolder << "/";
    }
    if (userPrefs != nullptr)
        readStartupSettings (userPrefs);
    // The export values have no global; they are read as doubles, defaulting to 5 ms and 960, and
    // narrowed to float.
    const auto minGap = singlePrecision (userPrefs != nullptr ? userPrefs->getDoubleValue ("exportMinGap", 5.0) : 5.0);
    const auto ppqn = singlePrecision (userPrefs != nullptr ? userPrefs->getDoubleValue ("exportPpqn", 960.0) : 960.0);

    // The two controller rows are two views of the one integer useVid: 1 ticks the first, 0 the
    // second, and any other value leaves both off.
    useVidValue = useVid == 1;
    useVovirValue = useVid == 0;
    mediaFolderValue = mediaFolder;
    dcRequiredValue = dcRequiredToStop != 0;
    fadeTimeValue = fadeTime;
    smallFontValue = smallFontSz;
    defFontValue = defFontSz;
    largeFontValue = largeFontSz;
    memoFontValue = memoFontSz;
    clockFontValue = clockFontSz;
    playImmediateValue = setPlayImmediate != 0;
    minGapValue = minGap;
    ppqnValue = ppqn;

    calculateColourScheme();

    propertyPanel = new juce::PropertyPanel();
    addAndMakeVisible (propertyPanel);

    propertyPanel->addSection ("Lighting controller",
                               { new MyBooleanPropertyComponent (useVidValue, "Use Viduroz Idav", {}),
                                 new MyBooleanPropertyComponent (useVovirValue, "Use VOVIR", {}) });
    propertyPanel->addSection ("File System", { new FolderPropertyComponent (mediaFolderValue) });
    propertyPanel->addSection (
        "Audio behaviour",
        { new MyBooleanPropertyComponent (dcRequiredValue, "Two clicks required to stop audio", "Enable"),
          new MyTextPropertyComponent (fadeTimeValue, "Audio fade time (on start/stop)", 4, false) });

    // The selectors are remembered so colourChanged can tell main from contrast and resetColours
    // can move both.
    auto* mainRow = new ColourPropertyComponent (this, (int) mainColour.getARGB(), "Main colour");
    auto* contrastRow = new ColourPropertyComponent (this, (int) complementColour.getARGB(), "Contrast colour");
    mainColourSelector = &mainRow->selector;
    contrastColourSelector = &contrastRow->selector;
    propertyPanel->addSection ("Colours", { mainRow, contrastRow, new ResetColoursRow (*this) });

    propertyPanel->addSection ("Font Sizes",
                               { new MyTextPropertyComponent (smallFontValue, "Small (buttons, menus, tabs)", 2, false),
                                 new MyTextPropertyComponent (defFontValue, "Default (trees & timelines)", 2, false),
                                 new MyTextPropertyComponent (largeFontValue, "Large (titles)", 2, false),
                                 new MyTextPropertyComponent (memoFontValue, "Song memos", 2, false),
                                 new MyTextPropertyComponent (clockFontValue, "Show clock", 2, false) });
    propertyPanel->addSection ("MIDI behaviour", { new MyBooleanPropertyComponent (
                                                     playImmediateValue, "Play immediately on Next/Prev", "Enable") });
    propertyPanel->addSection ("MIDI exporting",
                               { new MyTextPropertyComponent (minGapValue, "Minimum gap between cues (ms)", 4, false),
                                 new MyTextPropertyComponent (ppqnValue, "PPQN of exported file", 4, false) });

    timecode = std::make_unique<TimecodePreferences> (userPrefs);
    // The highest active output channel plus one: active outputs 0 and 3 give 4. With no device
    // manager or device the count is 0.
    int deviceOutputs = 0;
    if (playerDeviceManager != nullptr)
        if (auto* device = playerDeviceManager->getCurrentAudioDevice())
            deviceOutputs = device->getActiveOutputChannels().getHighestBit() + 1;
    propertyPanel->addSection (
        "Timecode and clock",
        timecode->createRows (timecodeMidiOutputNames != nullptr ? timecodeMidiOutputNames() : juce::StringArray(),
                              deviceOutputs));
    osc = std::make_unique<OscPreferences> (userPrefs);
    propertyPanel->addSection ("OSC control", osc->createRows());

    // Listeners are added only after every Value holds its loaded value, so loading stores
    // nothing.
    for (auto* value :
         { &dcRequiredValue, &playImmediateValue, &smallFontValue, &defFontValue, &largeFontValue, &memoFontValue,
           &clockFontValue, &fadeTimeValue, &minGapValue, &ppqnValue, &mediaFolderValue, &useVidValue, &useVovirValue })
        value->addListener (this);
}

GeneralComponent::~GeneralComponent()
{
    // No rebuild may run once the tab is gone.
    cancelPendingUpdate();
    // The restart note appears only when the controller now differs from the one at opening;
    // switching back and forth asks nothing.
    if ((useVid != 0) != controllerAtOpen)
        userDialogs().showMessageBox (juce::MessageBoxIconType::InfoIcon, "Lighting controller changed",
                                      "Please restart Raziviz Avodoru to switch lighting controllers.", {}, nullptr);
}

void GeneralComponent::valueChanged (juce::Value& value)
{
    // Without settings an edit changes only its row: nothing is stored and no global changes.
    auto* userPrefs = settings();
    if (userPrefs == nullptr)
        return;

    // Ticking either controller row unticks the other. The false that follows for the other row
    // does nothing, because only a true acts. Unticking the ticked row leaves both off and stores
    // nothing.
    if (value.refersToSameSourceAs (useVidValue))
    {
        if ((bool) useVidValue.getValue())
        {
            userPrefs->setValue ("useVeridura", 1);
            useVovirValue = false;
            useVid = 1;
        }
    }
    else if (value.refersToSameSourceAs (useVovirValue))
    {
        if ((bool) useVovirValue.getValue())
        {
            // VOVIR is stored by removing the key rather than writing 0.
            userPrefs->setValue ("useVeridura", juce::var());
            useVidValue = false;
            useVid = 0;
        }
    }
    else if (value.refersToSameSourceAs (mediaFolderValue))
    {
        changeMediaFolder();
    }
    else if (value.refersToSameSourceAs (playImmediateValue))
    {
        // Stored as 0 or 1, both in the global and under its settings key.
        setPlayImmediate = (bool) playImmediateValue.getValue() ? 1 : 0;
        userPrefs->setValue ("setPlayImmediate", setPlayImmediate);
    }
    else if (value.refersToSameSourceAs (dcRequiredValue))
    {
        dcRequiredToStop = (bool) dcRequiredValue.getValue() ? 1 : 0;
        userPrefs->setValue ("dcRequiredToStop", dcRequiredToStop);
    }
    else if (value.refersToSameSourceAs (fadeTimeValue) || value.refersToSameSourceAs (minGapValue)
             || value.refersToSameSourceAs (ppqnValue))
    {
        // Text that is no number changes nothing; the field then shows the stored value again.
        auto number = typedNumber (value.getValue());
        // Ends up holding the clamped new value or the old one, which is what the field then
        // shows.
        float stored = 0.0f;

        if (value.refersToSameSourceAs (fadeTimeValue))
        {
            // The fade time is held between minFadeTime and maxFadeTime. Text that is no number
            // keeps the old fade time and stores it again.
            if (number.has_value())
                fadeTime = juce::jlimit (minFadeTime, maxFadeTime, singlePrecision (*number));
            stored = fadeTime;
            userPrefs->setValue ("fadeTime", fadeTime);
        }
        else if (value.refersToSameSourceAs (minGapValue))
        {
            // The gap is held to 0..100 ms: "250" stores 100. Text that is no number rereads the
            // stored gap, or 5 when absent.
            stored = number.has_value() ? juce::jlimit (0.0f, 100.0f, singlePrecision (*number))
                                        : singlePrecision (userPrefs->getDoubleValue ("exportMinGap", 5.0));
            userPrefs->setValue ("exportMinGap", stored);
        }
        else
        {
            // PPQN is held to 4..2048: "5000" stores 2048, and "2" stores 4.
            stored = number.has_value() ? juce::jlimit (4.0f, 2048.0f, singlePrecision (*number))
                                        : singlePrecision (userPrefs->getDoubleValue ("exportPpqn", 960.0));
            userPrefs->setValue ("exportPpqn", stored);
        }
        showStored (value, stored);
    }
    else
    {
        storeFontSize (value);
    }
}

void GeneralComponent::storeFontSize (juce::Value& value)
{
    // Maps each font row's Value to its global and settings key. Only the first match is handled;
    // a Value matching no row changes nothing.
    struct FontRow
    {
        juce::Value* value;
        float* global;
        const char* key;
    };
    const FontRow rows[] { { &smallFontValue, &smallFontSz, "smallFontSz" },
                           { &defFontValue, &defFontSz, "defFontSz" },
                           { &largeFontValue, &largeFontSz, "largeFontSz" },
                           { &memoFontValue, &memoFontSz, "memoFontSz" },
                           { &clockFontValue, &clockFontSz, "clockFontSz" } };

    for (auto& row : rows)
    {
        if (! value.refersToSameSourceAs (*row.value))
            continue;
        auto number = typedNumber (value.getValue());
        if (! number.has_value())
        {
            // Text that is no number stores nothing and shows the current size again.
            showStored (value, *row.global);
            return;
        }
        // Held to the sizes start-up accepts, so what shows now shows again after a restart.
        *row.global = juce::jlimit (minFontSize, maxFontSize, singlePrecision (*number));
        // settings() is not null here, since valueChanged returned earlier when it was.
        settings()->setValue (row.key, *row.global);
        showStored (value, *row.global);
        // Async, so several font edits made before the message loop runs share one rebuild.
        triggerAsyncUpdate();
        return;
    }
}

void GeneralComponent::changeMediaFolder()
{
    auto newFolder = mediaFolderValue.toString();
    // A changed folder asks first. Setting the Value back reaches valueChanged again; the folder
    // then equals mediaFolder, so no question is asked and the old folder is stored again.
    if (newFolder != mediaFolder)
    {
        auto answer = userDialogs().showYesNoCancelBox (
            juce::MessageBoxIconType::QuestionIcon, "Copy your media library to the new location?",
            "Warning - this could overwrite existing media files in the destination folder!", "Yes", "No", "Cancel",
            this);

        // An answer of 0 reverts the field and 1 copies first. Any other answer moves to the new
        // folder without copying.
        if (answer == 0)
        {
            mediaFolderValue = mediaFolder;
            return;
        }

        if (answer == 1)
        {
            CopyMediaLibraryTask task { juce::File (mediaFolder), juce::File (newFolder) };
            userDialogs().runWithProgress (task, juce::Thread::Priority::normal);
            // The library must not move to a folder that did not receive all of it.
            if (! task.getFailedFolders().isEmpty())
            {
                userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Media library not copied",
                                              "These folders could not be copied, so the media folder stays where "
                                              "it is:\n\n"
                                                  + task.getFailedFolders().joinIntoString ("\n"),
                                              {}, this);
                mediaFolderValue = mediaFolder;
                return;
            }
        }
    }

    // Reached when the folder is unchanged, when it moves without copying, or after a copy with no
    // failed folder. The text is stored as it stands, then the folder is set up and the hook is
    // told.
    settings()->setValue ("mediaFolder", mediaFolderValue.toString());
    initialiseMediaFolder();
    if (onMediaFolderChanged != nullptr)
        onMediaFolderChanged();
}

// For example, "250" typed for the minimum gap is stored as 100, so the field is set to 100. That
// change returns here, matches 100, and stops.
void GeneralComponent::showStored (juce::Value& value, float stored)
{
    // A typed value that was held to its range, or was no number, shows what is
    // stored instead. The change comes back here once and then stores the same value.
    if (auto typed = typedNumber (value.getValue()); ! typed.has_value() || singlePrecision (*typed) != stored)
        value = stored;
}

void GeneralComponent::resetColours()
{
    resetColourScheme();
    // The selectors are moved without notification, so they don't report back through
    // colourChanged and store the reset colours a second time.
    for (auto [selector, schemeColour] :
         { std::pair { mainColourSelector, mainColour }, std::pair { contrastColourSelector, complementColour } })
        if (selector != nullptr)
            selector->setCurrentColour (schemeColour, juce::dontSendNotification);
    triggerAsyncUpdate();
}

ResetColoursRow::ResetColoursRow (GeneralComponent& ownerTab)
    : juce::ButtonPropertyComponent ("Default colours", false), owner (ownerTab)
{
    // Refreshes so the button shows its text from the start.
    refresh();
}

void ResetColoursRow::buttonClicked()
{
    owner.resetColours();
}

juce::String ResetColoursRow::getButtonText() const
{
    return "Reset colours";
}

void GeneralComponent::colourChanged (juce::ChangeBroadcaster* source, juce::Colour newColour)
{
    auto* userPrefs = settings();
    if (userPrefs == nullptr)
        return;
    // Any source other than the main selector is stored as the contrast colour.
    auto key = source == mainColourSelector ? "raGuiColour" : "raComplementColour";
    userPrefs->setValue (key, colourSettingText (newColour));
    // Both colour rows report at opening: one rebuild serves them.
    triggerAsyncUpdate();
}

void GeneralComponent::handleAsyncUpdate()
{
    rebuildLookAndFeel();
    // Counts the rebuilds actually made.
    ++lookAndFeelRebuilds;
}

void GeneralComponent::lookAndFeelChanged()
{
    // The tab's own colour follows the main colour after a rebuild.
    colour = mainColour;
    repaint();
}

void GeneralComponent::resized()
{
    propertyPanel->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}

//==============================================================================
AudioComponent::AudioComponent (juce::AudioDeviceManager& devices) : ColouredBox ("Audio", mainColour)
{
    // Allows 0 to 2 inputs and 0 to 4 outputs, shown as stereo pairs. MIDI inputs are listed, the
    // MIDI output selector is left out, and advanced options are shown without a button.
    selector = new juce::AudioDeviceSelectorComponent (devices, 0, 2, 0, 4, true, false, true, false);
    addAndMakeVisible (selector);
}

void AudioComponent::lookAndFeelChanged()
{
    colour = mainColour;
    repaint();
}

void AudioComponent::resized()
{
    selector->setBounds (10, 10, getWidth() - 20, getHeight() - 20);
}

//==============================================================================
PrefPanel::PrefPanel (juce::AudioDeviceManager& devices)
    : juce::TabbedComponent (juce::TabbedButtonBar::TabsAtTop), generalPage (std::make_unique<GeneralComponent>()),
      audioPage (std::make_unique<AudioComponent> (devices))
{
    // The pages are not deleted by the tabs, because the unique_ptrs own them. The destructor
    // clears the tabs first, so the bar lets go before the pages are destroyed.
    addTab ("General", lighterColour, generalPage.get(), false);
    addTab ("Audio/MIDI Devices", lighterColour, audioPage.get(), false);
    setTabBarDepth (25);
    setOutline (0);
}

PrefPanel::~PrefPanel()
{
    clearTabs();
}

void PrefPanel::lookAndFeelChanged()
{
    juce::TabbedComponent::lookAndFeelChanged();
    // Recolours every tab after a look-and-feel rebuild.
    for (int i = 0; i < getNumTabs(); ++i)
        setTabBackgroundColour (i, lighterColour);
    repaint();
}

//==============================================================================
PreferencesWindow::PreferencesWindow()
    : juce::DocumentWindow ("Preferences", juce::Colours::lightblue, juce::DocumentWindow::closeButton, true)
{
    setTitleBarHeight (20);
}

void PreferencesWindow::closeButtonPressed()
{
    // Ends the modal loop in showPreferencesWindow.
    exitModalState (0);
}

void showPreferencesWindow (juce::AudioDeviceManager& devices, juce::Component* mainWindow)
{
    auto window = std::make_unique<PreferencesWindow>();
    auto* panel = new PrefPanel (devices);
    panel->setSize (500, 600);
    // The window owns the panel and resizes to its 500 by 600.
    window->setContentOwned (panel, true);
    window->centreAroundComponent (mainWindow, 500, 600);
    window->setVisible (true);

    if (onPreferencesShown != nullptr)
    {
        // The hook runs once the window is on screen. The SafePointer covers a window that is
        // already gone when the call runs.
        juce::Component::SafePointer<PreferencesWindow> shown (window.get());
        juce::MessageManager::callAsync (
            [shown]
            {
                if (shown != nullptr && onPreferencesShown != nullptr)
                    onPreferencesShown (*shown);
            });
    }
    // Blocks until the close button ends the loop.
    window->runModalLoop();

    if (auto* userPrefs = settings())
    {
        auto state = devices.createStateXml();
        // The device state is saved as XML text, or the key is cleared when there is none;
        // saveIfNeeded writes the file.
        userPrefs->setValue ("audioDeviceState", state != nullptr ? juce::var (state->toString()) : juce::var());
        userPrefs->saveIfNeeded();
    }

    // The restart question comes from the General tab as it goes.
    window.reset();
}
