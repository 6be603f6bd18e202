/*
 * Implements the Remote Control window, a list of four controls whose MIDI and key assignments
 * live in the user settings under each control's prefix plus "Ch", "Cc", "Note" and "Key". While
 * the panel exists it is the current MIDI learner: learnt buffers and key presses are written into
 * the settings of every selected row, and a `changed` flag lets a 250 ms timer repaint.
 * updateRemoteControlGlobals then copies the settings into the globals the rule matcher reads. One
 * panel at a time is kept in `learnPanel`, and it is replaced or deleted on the message thread.
 */
#include "midi/MidiLearnPanel.h"

#include "app/Globals.h"
#include "ui/ColourScheme.h"
#include "ui/UserDialogs.h"

// createLearnPanel sets this, and deleteLearnPanel nulls it and deletes what it pointed to.
MidiLearnPanel* learnPanel = nullptr;

namespace
{
int storedValue (const juce::String& key)
{
    auto* settings = userSettings();
    // -1 means no assignment, and it comes back both for a key never stored and when there are no
    // user settings, so callers treat both alike.
    return settings != nullptr ? settings->getIntValue (key, -1) : -1;
}

void store (const juce::String& key, int value)
{
    // Without user settings the value is dropped, so the assignment reads back as none.
    if (auto* settings = userSettings())
        settings->setValue (key, value);
}
} // namespace

//==============================================================================
void Thing::update (juce::int8 ch, juce::int8 cc, juce::int8 note) const
{
    // Each call overwrites all three values, so a note learnt after a controller (or the reverse)
    // leaves only the newer one assigned.
    store (prefix + "Ch", ch);
    store (prefix + "Cc", cc);
    store (prefix + "Note", note);
}

//==============================================================================
ThingsList::ThingsList (MidiLearnPanel& owner) : juce::ListBox ("thingsList", nullptr), panel (owner)
{
    setModel (this);
    setMultipleSelectionEnabled (true);
    setColour (juce::ListBox::backgroundColourId, darkerColour);
}

ThingsList::~ThingsList()
{
    // The ListBox base is destroyed after the ListBoxModel base (bases go in reverse order), so
    // the model pointer is cleared to keep the list box from calling a model that is already gone.
    setModel (nullptr);
}

void ThingsList::addPrefThing (juce::String description, juce::String prefix)
{
    // push_back may reallocate `things`, so Thing pointers from getSelectedThings are good only
    // until the next row is added.
    things.push_back ({ std::move (description), std::move (prefix) });
    updateContent();
}

std::vector<Thing*> ThingsList::getSelectedThings()
{
    std::vector<Thing*> chosen;
    for (int i = 0; i < getNumSelectedRows(); ++i)
    {
        const int row = getSelectedRow (i);
        // A selected index outside the rows is skipped rather than indexed.
        if (juce::isPositiveAndBelow (row, (int) things.size()))
            chosen.push_back (&things[(size_t) row]);
    }
    return chosen;
}

int ThingsList::getNumRows()
{
    return (int) things.size();
}

juce::String ThingsList::assignmentText (int row) const
{
    if (! juce::isPositiveAndBelow (row, (int) things.size()))
        return {};

    const auto& prefix = things[(size_t) row].prefix;
    const int ch = storedValue (prefix + "Ch");
    // The low byte read as signed turns both a stored -1 and a stored 255 into -1 (no assignment),
    // while 60 stays 60.
    const int cc = (juce::int8) (juce::uint8) (storedValue (prefix + "Cc") & 0xff);
    const int note = (juce::int8) (juce::uint8) (storedValue (prefix + "Note") & 0xff);
    const int key = storedValue (prefix + "Key");

    juce::String text;
    // A note wins over a controller, though processMidi clears one whenever it sets the other.
    // Example: Note 60 on Ch 1 with no key gives "Note 60 (ch1)".
    if (note != -1)
        text = "Note " + juce::String (note) + " (ch" + juce::String (ch) + ")";
    else if (cc != -1)
        text = "CC " + juce::String (cc) + " (ch" + juce::String (ch) + ")";

    // With no MIDI assignment the text is just the key's description, with no leading separator.
    if (key != -1)
        text += (text.isNotEmpty() ? " | " : "") + juce::KeyPress (key).getTextDescription();
    return text;
}

void ThingsList::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    if (! juce::isPositiveAndBelow (rowNumber, (int) things.size()))
        return;

    g.fillAll (rowIsSelected ? textColour : darkerColour);
    g.setColour (rowIsSelected ? textInvColour : textColour);
    g.setFont (juce::Font (raFontName, defFontSz, juce::Font::plain));

    // Both texts share one area inset 5 px on each side: the description sits left, the assignment
    // right, each on one line.
    const juce::Rectangle<int> area (5, 0, width - 10, height);
    g.drawFittedText (things[(size_t) rowNumber].description, area, juce::Justification::centredLeft, 1);
    g.drawFittedText (assignmentText (rowNumber), area, juce::Justification::centredRight, 1);
}

//==============================================================================
MidiLearnPanel::MidiLearnPanel()
{
    titleLabel = std::make_unique<juce::Label> ("titleLabel", "Listening for MIDI and key presses...");
    titleLabel->setFont (juce::Font (raFontName, 18.0f, juce::Font::bold));
    addAndMakeVisible (*titleLabel);

    hintLabel = std::make_unique<juce::Label> (
        "hintLabel", "Select one or more controls in the list, then transmit some MIDI or press a key.");
    hintLabel->setFont (juce::Font (raFontName, 16.0f, juce::Font::plain));
    addAndMakeVisible (*hintLabel);

    thingsList = std::make_unique<ThingsList> (*this);
    // These prefixes match RemoteControl's control table, so what is learnt here is what
    // updateRemoteControlGlobals reads.
    thingsList->addPrefThing ("Show Library : Start/stop playback", "start");
    thingsList->addPrefThing ("Show Library : Rewind to start", "rewind");
    thingsList->addPrefThing ("Show Library : Previous song", "prev");
    thingsList->addPrefThing ("Show Library : Next song", "next");
    addAndMakeVisible (*thingsList);

    clearButton = std::make_unique<juce::TextButton> ("forgetBtn");
    clearButton->setButtonText ("Clear...");
    clearButton->addListener (this);
    addAndMakeVisible (*clearButton);

    setWantsKeyboardFocus (true);
    setSize (650, 500);
    // The timer repaints only when `changed` is set, so a burst of learnt messages costs at most
    // one repaint per 250 ms.
    startTimer (250);

    // This comes last because deliverHanded may call learnMidi from here on, and that reads
    // thingsList. The new learning session also keeps messages handed earlier from being learnt.
    beginMidiLearning (this);
}

MidiLearnPanel::~MidiLearnPanel()
{
    // First of all: no message may reach a panel that is going.
    endMidiLearning (this);
    stopTimer();
    // This pushes whatever was learnt or cleared while the panel was open into the globals the
    // rule matcher uses.
    updateGlobals();
    clearButton->removeListener (this);
}

void MidiLearnPanel::learnMidi (const juce::MidiBuffer& messages)
{
    // deliverHanded calls this on the message thread with all waiting messages of the current
    // session in one buffer.
    processMidi (messages);
}

void MidiLearnPanel::processMidi (const juce::MidiBuffer& buffer)
{
    JUCE_ASSERT_MESSAGE_THREAD
    for (auto* thing : thingsList->getSelectedThings())
    {
        for (const auto metadata : buffer)
        {
            if (metadata.numBytes < 2)
                continue;

            const int status = metadata.data[0];
            // channelOfStatus counts channels from 1, the same numbering applyRemoteControlRule
            // compares against.
            const auto channel = (juce::int8) channelOfStatus (status);
            const int number = metadata.data[1] & 0x7F;

            // A note-on with velocity 0 counts as a note-off and is not learnt. Example: note-on
            // ch1 60 velocity 100, then CC ch2 64 value 127, leaves each selected control at Ch 2,
            // Cc 64, Note -1, because later messages overwrite earlier ones.
            if ((status & 0xF0) == 0x90 && metadata.numBytes >= 3 && (metadata.data[2] & 0x7F) > 0)
            {
                thing->update (channel, -1, (juce::int8) number);
                changed = true;
            }
            else if ((status & 0xF0) == 0xB0)
            {
                thing->update (channel, (juce::int8) number, -1);
                changed = true;
            }
        }
    }
    // This runs before returning, so deliverHanded, which acts on the same messages right after
    // learning them, already matches them against the new assignment.
    updateGlobals();
}

bool MidiLearnPanel::keyPressed (const juce::KeyPress& key)
{
    for (auto* thing : thingsList->getSelectedThings())
    {
        // Only the key code is stored, so modifiers are not part of the assignment.
        store (thing->prefix + "Key", key.getKeyCode());
        changed = true;
    }
    updateGlobals();
    // Returning true even with nothing selected keeps the key from reaching other components.
    return true;
}

void MidiLearnPanel::updateGlobals()
{
    updateRemoteControlGlobals();
}

void MidiLearnPanel::buttonClicked (juce::Button* button)
{
    if (button != clearButton.get())
        return;

    auto selected = thingsList->getSelectedThings();
    if (selected.empty())
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Select something in the list first.", {},
                                      "OK", this);
        return;
    }

    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::InfoIcon,
                                         "Really clear MIDI assignments for the selected controls?", {}, "Yes", "No",
                                         this))
        return;

    // Writes -1 to all four settings, which assignmentText and updateRemoteControlGlobals both
    // read as no assignment.
    for (auto* thing : selected)
        for (auto* value : { "Ch", "Cc", "Note", "Key" })
            store (thing->prefix + value, -1);
    changed = true;
    updateGlobals();
}

void MidiLearnPanel::timerCallback()
{
    if (! changed)
        return;

    changed = false;
    repaint();
    // updateContent makes the rows redraw, so their assignment texts are read again from the
    // settings.
    thingsList->updateContent();
    thingsList->repaint();
}

void MidiLearnPanel::paint (juce::Graphics& g)
{
    g.fillAll (darkerColour);
}

void MidiLearnPanel::resized()
{
    const int width = getWidth(), height = getHeight();
    // At the default 650 by 500 the labels sit at x 16 with width 617, and the list is 540 by 410.
    // That leaves a strip on the right where the Clear button sits at x 560.
    titleLabel->setBounds (juce::roundToInt (0.0252 * width), 10, juce::roundToInt (0.9497 * width), 24);
    hintLabel->setBounds (juce::roundToInt (0.0252 * width), 40, juce::roundToInt (0.9497 * width), 24);
    thingsList->setBounds (10, 80, width - 110, height - 90);
    clearButton->setBounds (width - 90, 88, 80, 48);
}

//==============================================================================
MidiLearnPanel* createLearnPanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    deleteLearnPanel();
    // The previous panel is deleted first so its destructor ends learning and updates the globals
    // before the new panel starts learning.
    learnPanel = new MidiLearnPanel();
    return learnPanel;
}

void deleteLearnPanel()
{
    JUCE_ASSERT_MESSAGE_THREAD
    std::unique_ptr<MidiLearnPanel> going (learnPanel);
    learnPanel = nullptr;
}

void openRemoteControlWindow (juce::Component* centreOver)
{
    auto* panel = createLearnPanel();
    juce::DialogWindow::showModalDialog ("Remote Control", panel, centreOver, juce::Colours::grey, true, false, false);
    // Once the modal dialog returns, the panel is deleted here, which ends learning and pushes its
    // assignments to the globals.
    deleteLearnPanel();
}
