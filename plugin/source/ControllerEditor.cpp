/*
 * Builds the lighting-design screen from JUCE components, wires each button to a private action
 * and keeps lists, sliders and output settings in step with the controller. Every read or edit of
 * the show library runs inside controller.withLibrary, which hands back whatever its lambda
 * returns; edits call edited() inside that lambda so the controller's change count moves. A 25 Hz
 * timer compares that count with seenChangeCount and rebuilds only on a difference, and repaints
 * the output grid only when the output serial moves. Refreshing cascades from refreshAll to
 * refreshPresets to refreshSliders, each keeping the earlier selection by name while that name
 * still exists.
 */
#include "source/ControllerEditor.h"

#include "source/QueuedWindowEvents.h"

using lighting::ShowLibrary;

//==============================================================================
/** A list of names with a selection callback. */
class ControllerEditor::NameList final : public juce::ListBoxModel
{
public:
    // The callback runs whenever the list's selection changes, including through the selectRow
    // calls in the refresh methods; reselecting the row already selected sends nothing, which is
    // why those methods still call the next refresh themselves.
    explicit NameList (std::function<void()> onSelect) : selected (std::move (onSelect)) {}

    juce::StringArray names;

    int getNumRows() override { return names.size(); }

    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool isSelected) override
    {
        if (isSelected)
            g.fillAll (juce::Colours::lightblue);
        g.setColour (isSelected ? juce::Colours::black : juce::Colours::whitesmoke);
        g.setFont ((float) height * 0.6f);
        // A row outside the array yields an empty string from StringArray, so a stale row paints
        // blank. The text starts 6 px in and ends 2 px before the right edge, hence width - 8.
        g.drawText (names[row], 6, 0, width - 8, height, juce::Justification::centredLeft, true);
    }

    void selectedRowsChanged (int) override { selected(); }

private:
    std::function<void()> selected;
};

//==============================================================================
/** The live DMX output: one cell per channel, brighter for higher levels. */
class ControllerEditor::OutputView final : public juce::Component
{
public:
    explicit OutputView (lighting::LightingController& c) : controller (c) {}

    void paint (juce::Graphics& g) override
    {
        // Rows follow from lighting::numChannels; with 512 channels that is 16 rows of 32 cells.
        constexpr int columns = 32, rows = lighting::numChannels / columns;
        const auto cellW = (float) getWidth() / columns, cellH = (float) getHeight() / rows;
        g.fillAll (juce::Colours::black);
        for (int i = 0; i < lighting::numChannels; ++i)
        {
            const auto level = controller.getOutputLevel (i);
            // Grey by level with an orange wash at half that strength: level 0 gives black with no
            // orange, level 255 gives white under orange at alpha 0.5.
            g.setColour (juce::Colour::greyLevel ((float) level / 255.0f)
                             .overlaidWith (juce::Colours::orange.withAlpha ((float) level / 510.0f)));
            // Each cell is inset 1 px on every side, leaving a 2 px black gap between neighbours.
            g.fillRect ((float) (i % columns) * cellW + 1.0f, (float) (i / columns) * cellH + 1.0f, cellW - 2.0f,
                        cellH - 2.0f);
        }
    }

private:
    lighting::LightingController& controller;
};

//==============================================================================
ControllerEditor::ControllerEditor (ControllerProcessor& p)
    : AudioProcessorEditor (p), controller (p.getController()), dmxOutput (p.getDmxOutput()),
      bankModel (std::make_unique<NameList> ([this] { bankSelected(); })),
      presetModel (std::make_unique<NameList> ([this] { presetSelected(); })),
      outputView (std::make_unique<OutputView> (controller))
{
    // A click anywhere that no control takes gives the editor itself the keyboard,
    // so the keys it does not use reach keyPressed and go on to the host.
    setWantsKeyboardFocus (true);
    // The labels only need adding; their texts come from the header or from the timer.
    for (auto* label : { &showLabel, &nameLabel, &tempoLabel, &bankLabel, &presetLabel, &fadeLabel, &outputLabel })
        addAndMakeVisible (label);

    addAndMakeVisible (showBox);
    // An index below zero means the box holds no listed show, so nothing loads; refreshAll runs
    // anyway to put the box back on the current show.
    showBox.onChange = [this]
    {
        if (showBox.getSelectedItemIndex() >= 0)
            controller.loadShow (showBox.getText());
        refreshAll();
    };

    addAndMakeVisible (nameField);
    nameField.setTextToShowWhenEmpty ("name for New / Rename", juce::Colours::grey);

    // Adds the button and attaches its action in one step, so no button is shown without a
    // handler.
    auto wire = [this] (juce::Button& button, std::function<void()> action)
    {
        addAndMakeVisible (button);
        button.onClick = std::move (action);
    };
    wire (newShowButton, [this] { newShow(); });
    wire (renameShowButton, [this] { renameShow(); });
    wire (deleteShowButton, [this] { deleteShow(); });
    wire (newBankButton, [this] { newBank(); });
    wire (renameBankButton, [this] { renameBank(); });
    wire (deleteBankButton, [this] { deleteBank(); });
    wire (newPresetButton, [this] { newPreset (false); });
    wire (copyPresetButton, [this] { newPreset (true); });
    wire (renamePresetButton, [this] { renamePreset(); });
    wire (deletePresetButton, [this] { deletePreset(); });
    wire (recallButton, [this] { recall(); });
    // These step through presets just like the MIDI footswitch pedals in the processor.
    wire (prevButton, [this] { controller.footswitchPrev(); });
    wire (nextButton, [this] { controller.footswitchNext(); });

    bankList.setModel (bankModel.get());
    presetList.setModel (presetModel.get());
    addAndMakeVisible (bankList);
    addAndMakeVisible (presetList);

    addAndMakeVisible (fadeSlider);
    // Fade time runs from 0 to 30 s in 0.1 s steps; the skew puts 5 s at the middle of the track,
    // so short fades get most of the travel.
    fadeSlider.setRange (0.0, 30.0, 0.1);
    fadeSlider.setSkewFactorFromMidPoint (5.0);
    fadeSlider.setColour (juce::Slider::backgroundColourId, juce::Colour (0xff4a505a));
    fadeSlider.setValue (2.0);

    addAndMakeVisible (pageBox);
    // One entry per page of channelsPerPage channels, numbered from 1 for display; ComboBox ids
    // must not be zero, so page index 1 becomes id 2 with the text Channels 33-64.
    for (int page = 0; page < lighting::numChannels / channelsPerPage; ++page)
        pageBox.addItem ("Channels " + juce::String (page * channelsPerPage + 1) + "-"
                             + juce::String ((page + 1) * channelsPerPage),
                         page + 1);
    // Starts on the first page; refreshSliders reads this index, and jmax guards it against -1.
    pageBox.setSelectedItemIndex (0, juce::dontSendNotification);
    pageBox.onChange = [this] { refreshSliders(); };

    // The same 32 sliders and labels serve every page; refreshSliders relabels them and loads the
    // levels of the page shown.
    for (int i = 0; i < channelsPerPage; ++i)
    {
        auto* slider = levelSliders.add (new juce::Slider (juce::Slider::LinearVertical, juce::Slider::TextBoxBelow));
        slider->setRange (0.0, 255.0, 1.0);
        slider->setTextBoxStyle (juce::Slider::TextBoxBelow, false, 30, 16);
        slider->setColour (juce::Slider::backgroundColourId, juce::Colour (0xff4a505a));
        slider->setColour (juce::Slider::trackColourId, juce::Colours::orange.withAlpha (0.8f));
        // The lambda keeps i, the position on the page, not the channel; levelChanged adds the
        // page offset when a value changes.
        slider->onValueChange = [this, i] { levelChanged (i); };
        addAndMakeVisible (slider);

        auto* label = channelLabels.add (new juce::Label());
        label->setJustificationType (juce::Justification::centred);
        label->setFont (11.0f);
        addAndMakeVisible (label);
    }

    addAndMakeVisible (*outputView);

    addAndMakeVisible (dmxToggle);
    dmxToggle.onClick = [this] { outputSettingsChanged(); };
    addAndMakeVisible (universeLabel);
    universeLabel.setJustificationType (juce::Justification::centredRight);
    addAndMakeVisible (universeSlider);
    // Universe choices are limited to the range DmxOutputSettings declares, in whole steps.
    universeSlider.setRange (lighting::DmxOutputSettings::minUniverse, lighting::DmxOutputSettings::maxUniverse, 1.0);
    universeSlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 60, 22);
    universeSlider.onValueChange = [this] { outputSettingsChanged(); };
    addAndMakeVisible (lightLatencyLabel);
    lightLatencyLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (lightLatencySlider);
    // The range refuses what cannot be stored: a typed value beyond it is brought
    // to its nearest end, and the box shows the value that applies.
    lightLatencySlider.setRange (lighting::DmxOutputSettings::minLightLatencyMs,
                                 lighting::DmxOutputSettings::maxLightLatencyMs, 1.0);
    lightLatencySlider.setTextValueSuffix (" ms");
    lightLatencySlider.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 70, 22);
    lightLatencySlider.setTooltip ("How much later (or, negative, earlier) than the sound the light is sent, for "
                                   "fixtures and network nodes that show a level later than they receive it");
    lightLatencySlider.onValueChange = [this] { outputSettingsChanged(); };
    addAndMakeVisible (linkStatus);
    // Shows the link state at once; the timer keeps it current from then on.
    linkStatus.setText (dmxOutput.getStatus().describe(), juce::dontSendNotification);

    setResizable (true, true);
    setResizeLimits (980, 620, 2000, 1400);
    setSize (1080, 680);
    // Fills every list and slider before the first paint.
    refreshAll();
    // 25 Hz means a poll every 40 ms.
    startTimerHz (25);
}

// Detaches the models so neither ListBox keeps a pointer to one while members are torn down.
ControllerEditor::~ControllerEditor()
{
    bankList.setModel (nullptr);
    presetList.setModel (nullptr);
}

bool ControllerEditor::keyPressed (const juce::KeyPress& key)
{
    // True only when the host's key handler exists and takes the key; false lets JUCE pass the key
    // on.
    return static_cast<ControllerProcessor&> (processor).forwardKeyToHost (key);
}

void ControllerEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff2b2f36));
}

void ControllerEditor::resized()
{
    // Layout runs top to bottom: a 28 px show row, a 460 px left column with both lists and the
    // recall row, then on the right the page selector, the channel sliders and the output area at
    // the bottom.
    auto area = getLocalBounds().reduced (8);

    auto top = area.removeFromTop (28);
    showLabel.setBounds (top.removeFromLeft (44));
    showBox.setBounds (top.removeFromLeft (200));
    top.removeFromLeft (8);
    nameLabel.setBounds (top.removeFromLeft (44));
    nameField.setBounds (top.removeFromLeft (200));
    top.removeFromLeft (8);
    newShowButton.setBounds (top.removeFromLeft (90));
    renameShowButton.setBounds (top.removeFromLeft (100));
    deleteShowButton.setBounds (top.removeFromLeft (90));
    nextButton.setBounds (top.removeFromRight (60));
    prevButton.setBounds (top.removeFromRight (60));
    tempoLabel.setBounds (top.removeFromRight (110));
    area.removeFromTop (8);

    auto left = area.removeFromLeft (460);
    // The lists take the left column's height except 40 px, of which the recall row uses 30.
    auto lists = left.removeFromTop (left.getHeight() - 40);
    auto banks = lists.removeFromLeft (205);
    lists.removeFromLeft (10);
    auto presets = lists;

    bankLabel.setBounds (banks.removeFromTop (22));
    auto bankButtons = banks.removeFromBottom (26);
    bankList.setBounds (banks.withTrimmedBottom (4));
    newBankButton.setBounds (bankButtons.removeFromLeft (80));
    renameBankButton.setBounds (bankButtons.removeFromLeft (64));
    deleteBankButton.setBounds (bankButtons);

    presetLabel.setBounds (presets.removeFromTop (22));
    auto presetButtons = presets.removeFromBottom (26);
    presetList.setBounds (presets.withTrimmedBottom (4));
    newPresetButton.setBounds (presetButtons.removeFromLeft (78));
    copyPresetButton.setBounds (presetButtons.removeFromLeft (48));
    renamePresetButton.setBounds (presetButtons.removeFromLeft (64));
    deletePresetButton.setBounds (presetButtons);

    auto recallRow = left.removeFromBottom (30);
    fadeLabel.setBounds (recallRow.removeFromLeft (60));
    recallButton.setBounds (recallRow.removeFromRight (80));
    fadeSlider.setBounds (recallRow);

    area.removeFromLeft (12);
    auto pageRow = area.removeFromTop (26);
    pageBox.setBounds (pageRow.removeFromLeft (200));

    // The output area is a third of what remains, at most 200 px: 600 px left gives 200, 450 px
    // gives 150.
    auto out = area.removeFromBottom (juce::jmin (200, area.getHeight() / 3));
    auto outputRow = out.removeFromTop (26);
    outputLabel.setBounds (outputRow.removeFromLeft (56));
    dmxToggle.setBounds (outputRow.removeFromLeft (110));
    universeLabel.setBounds (outputRow.removeFromLeft (90));
    universeSlider.setBounds (outputRow.removeFromLeft (120).reduced (2, 1));
    auto latencyRow = out.removeFromTop (26);
    latencyRow.removeFromLeft (56);
    lightLatencyLabel.setBounds (latencyRow.removeFromLeft (110).withTrimmedRight (4));
    lightLatencySlider.setBounds (latencyRow.removeFromLeft (140).reduced (2, 1));
    linkStatus.setBounds (out.removeFromTop (22));
    outputView->setBounds (out);
    area.removeFromBottom (6);

    auto labels = area.removeFromTop (18);
    // Sliders sit in two rows of half a page each; with 32 per page that is 16 columns, and a 592
    // px wide area gives 37 px per column.
    const auto columns = channelsPerPage / 2, rowHeight = area.getHeight() / 2;
    const auto width = area.getWidth() / columns;
    for (int i = 0; i < channelsPerPage; ++i)
    {
        const int row = i / columns, column = i % columns;
        auto cell = juce::Rectangle<int> (area.getX() + column * width, area.getY() + row * rowHeight, width, rowHeight)
                        .reduced (1);
        channelLabels[i]->setBounds (cell.removeFromTop (16));
        levelSliders[i]->setBounds (cell);
    }
    // The 18 px strip is only reserved as a gap above the sliders; nothing is placed in it.
    juce::ignoreUnused (labels);
}

//==============================================================================
void ControllerEditor::timerCallback()
{
    // Keys typed here must not wait in the window system's queue for a pointer move.
    dispatchQueuedWindowEvents();

    // The tempo is shown with one decimal place and rewritten on every tick.
    tempoLabel.setText ("Tempo " + juce::String (controller.getTempo(), 1) + " BPM", juce::dontSendNotification);
    // Only levels that moved are painted again: standing still, nothing is drawn.
    if (const auto serial = controller.getOutputSerial(); serial != paintedOutputSerial)
    {
        paintedOutputSerial = serial;
        outputView->repaint();
    }
    // The link status is polled on every tick because it can change with no edit to the library.
    linkStatus.setText (dmxOutput.getStatus().describe(), juce::dontSendNotification);
    // A changed count means something outside this screen, such as the host's table, edited the
    // library, so every list is rebuilt.
    if (controller.getChangeCount() != seenChangeCount)
        refreshAll();
}

void ControllerEditor::refreshAll()
{
    // Taking the count first means a change made during the rebuild still differs on the next tick
    // and is picked up then.
    seenChangeCount = controller.getChangeCount();
    // The bank name is read before the list is replaced, so the same bank can be selected again
    // afterwards.
    const auto keepBank = selectedBank();

    juce::StringArray showNames, bankNames;
    juce::String current;
    // Names are collected under the controller's lock and the components are updated after it; the
    // lambda returns 0 only because withLibrary passes a result back.
    controller.withLibrary (
        [&] (ShowLibrary& library)
        {
            for (int i = 0; i < library.getNumShows(); ++i)
                showNames.add (library.getShowName (i));
            for (int i = 0; i < library.getNumBanks(); ++i)
                bankNames.add (library.getBankName (i));
            current = library.getCurrentShowName();
            return 0;
        });

    showBox.clear (juce::dontSendNotification);
    for (int i = 0; i < showNames.size(); ++i)
        showBox.addItem (showNames[i], i + 1);
    // When the current show is not among the names, indexOf gives -1 and the box is left with no
    // selection.
    showBox.setSelectedItemIndex (showNames.indexOf (current), juce::dontSendNotification);

    refreshOutputSettings();

    bankModel->names = bankNames;
    bankList.updateContent();
    const auto bankRow = bankNames.indexOf (keepBank);
    // Falls back to the first row when the kept bank no longer exists, for instance after it was
    // deleted or renamed elsewhere.
    bankList.selectRow (bankRow >= 0 ? bankRow : 0, false, true);
    // Called explicitly because selecting the row that is already selected triggers no callback.
    refreshPresets();
}

void ControllerEditor::refreshPresets()
{
    // Read before the preset names are replaced, to reselect the same preset by name.
    const auto keepPreset = selectedPreset();
    const auto bank = selectedBank();
    juce::StringArray names;
    controller.withLibrary (
        [&] (ShowLibrary& library)
        {
            for (int i = 0; i < library.getNumPresets (bank); ++i)
                names.add (library.getPresetName (bank, i));
            return 0;
        });

    presetModel->names = names;
    presetList.updateContent();
    const auto row = names.indexOf (keepPreset);
    // As with banks, row 0 is chosen when the kept preset is gone.
    presetList.selectRow (row >= 0 ? row : 0, false, true);
    refreshSliders();
}

void ControllerEditor::refreshSliders()
{
    const auto bank = selectedBank(), preset = selectedPreset();
    auto levels = controller.withLibrary ([&] (ShowLibrary& library) { return library.getLevels (bank, preset); });
    // Sliders can only be moved for a preset that has levels and is not the off preset.
    const auto editable = levels.has_value() && preset != ShowLibrary::offPresetName;
    // First channel of the page, counted from zero: the third page (index 2) starts at 64, and its
    // labels read 65 to 96.
    const auto first = juce::jmax (0, pageBox.getSelectedItemIndex()) * channelsPerPage;

    for (int i = 0; i < channelsPerPage; ++i)
    {
        channelLabels[i]->setText (juce::String (first + i + 1), juce::dontSendNotification);
        // Without levels every slider shows 0.
        levelSliders[i]->setValue (levels ? (*levels)[(size_t) (first + i)] : 0, juce::dontSendNotification);
        levelSliders[i]->setEnabled (editable);
    }
}

void ControllerEditor::bankSelected()
{
    refreshPresets();
}

void ControllerEditor::presetSelected()
{
    refreshSliders();
}

void ControllerEditor::edited()
{
    controller.markChanged();
}

juce::String ControllerEditor::selectedBank() const
{
    // With no selection getSelectedRow gives -1, and names[-1] is an empty string, which the
    // library calls then receive as the bank name.
    return bankModel->names[bankList.getSelectedRow()];
}

juce::String ControllerEditor::selectedPreset() const
{
    return presetModel->names[presetList.getSelectedRow()];
}

juce::String ControllerEditor::enteredName() const
{
    return nameField.getText();
}

//==============================================================================
void ControllerEditor::newShow()
{
    controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            // The new show is loaded at once, so the lists that follow show it.
            library.loadShow (library.addShow (enteredName()));
            edited();
            return 0;
        });
    refreshAll();
}

void ControllerEditor::renameShow()
{
    controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            // Renames the show that is loaded, not one picked in a list.
            if (library.renameShow (library.getCurrentShowName(), enteredName()))
                edited();
            return 0;
        });
    refreshAll();
}

void ControllerEditor::deleteShow()
{
    controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            // Deletes the show that is loaded; refreshAll then shows whatever the library holds as
            // current.
            if (library.deleteShow (library.getCurrentShowName()))
                edited();
            return 0;
        });
    refreshAll();
}

void ControllerEditor::newBank()
{
    auto name = controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            edited();
            return library.addBank (enteredName());
        });
    refreshAll();
    // Selects the new bank by name once the rebuilt list contains it.
    bankList.selectRow (bankModel->names.indexOf (name));
}

void ControllerEditor::renameBank()
{
    auto name = controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            // The result is kept so the renamed bank can be reselected by its new name after the
            // rebuild.
            auto result = library.renameBank (selectedBank(), enteredName());
            if (result)
                edited();
            return result;
        });
    refreshAll();
    // Without a result the rename did not happen, and refreshAll's own selection stays.
    if (name)
        bankList.selectRow (bankModel->names.indexOf (*name));
}

void ControllerEditor::deleteBank()
{
    controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            if (library.deleteBank (selectedBank()))
                edited();
            return 0;
        });
    refreshAll();
}

void ControllerEditor::newPreset (bool copySelected)
{
    // The bank is read once, before the library lambda, and used for both the lookup and the add.
    const auto bank = selectedBank();
    auto name = controller.withLibrary (
        [&] (ShowLibrary& library)
        {
            auto levels = library.getLevels (bank, selectedPreset());
            // Copy only takes effect when the selected preset has levels: Intro becomes Intro copy
            // and starts with Intro's levels. Otherwise it behaves like New, using the typed name
            // and no levels.
            auto result = library.addPreset (bank, copySelected && levels ? selectedPreset() + " copy" : enteredName(),
                                             copySelected && levels ? &*levels : nullptr);
            if (result)
                edited();
            return result;
        });
    refreshAll();
    // Selects the new preset in the rebuilt list.
    if (name)
        presetList.selectRow (presetModel->names.indexOf (*name));
}

void ControllerEditor::renamePreset()
{
    auto name = controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            auto result = library.renamePreset (selectedBank(), selectedPreset(), enteredName());
            if (result)
                edited();
            return result;
        });
    refreshAll();
    if (name)
        presetList.selectRow (presetModel->names.indexOf (*name));
}

void ControllerEditor::deletePreset()
{
    controller.withLibrary (
        [this] (ShowLibrary& library)
        {
            // Failure to delete leaves the change count as it was; the lists are rebuilt either
            // way.
            if (library.deletePreset (selectedBank(), selectedPreset()))
                edited();
            return 0;
        });
    refreshAll();
}

void ControllerEditor::recall()
{
    // Remembers what is on stage, so levelChanged can resend edits to this preset with no fade.
    liveBank = selectedBank();
    livePreset = selectedPreset();
    // The fade time is the slider's value in seconds.
    controller.triggerPreset (liveBank, livePreset, (float) fadeSlider.getValue());
}

void ControllerEditor::levelChanged (int channelOnPage)
{
    // Channel counted from zero: slider 5 on the second page (index 1) is channel 37, shown as 38.
    const auto channel = juce::jmax (0, pageBox.getSelectedItemIndex()) * channelsPerPage + channelOnPage;
    const auto bank = selectedBank(), preset = selectedPreset();
    // Rounds the slider value and clamps it to 0..255 before narrowing it to a byte.
    const auto level = (std::uint8_t) juce::jlimit (0, 255, juce::roundToInt (levelSliders[channelOnPage]->getValue()));

    controller.withLibrary (
        [&] (ShowLibrary& library)
        {
            if (library.setLevel (bank, preset, channel, level))
                edited();
            return 0;
        });
    // The rebuild this skips would otherwise reload the sliders in the middle of a drag.
    seenChangeCount = controller.getChangeCount(); // our own edit: no need to rebuild the lists

    // The preset on stage follows its edits at once.
    if (bank == liveBank && preset == livePreset)
        controller.triggerPreset (bank, preset, 0.0f);
}

//==============================================================================
void ControllerEditor::refreshOutputSettings()
{
    // The settings are copied out under the lock and then shown without notifications, so showing
    // them does not write them back.
    const auto settings = controller.withLibrary ([] (ShowLibrary& library) { return library.getOutputSettings(); });
    dmxToggle.setToggleState (settings.enabled, juce::dontSendNotification);
    universeSlider.setValue (settings.universe, juce::dontSendNotification);
    // Universe and latency stay greyed out while output is off.
    universeSlider.setEnabled (settings.enabled);
    lightLatencySlider.setValue (settings.lightLatencyMs, juce::dontSendNotification);
    lightLatencySlider.setEnabled (settings.enabled);
}

void ControllerEditor::outputSettingsChanged()
{
    // Builds the wanted settings from all three controls at once, whichever one moved, rounding
    // the sliders to whole numbers.
    const lighting::DmxOutputSettings wanted { dmxToggle.getToggleState(), juce::roundToInt (universeSlider.getValue()),
                                               juce::roundToInt (lightLatencySlider.getValue()) };
    controller.withLibrary (
        [&] (ShowLibrary& library)
        {
            // An unchanged value leaves both the library and the change count alone.
            if (library.getOutputSettings() != wanted)
            {
                library.setOutputSettings (wanted);
                edited();
            }
            return 0;
        });
    // Keeps the timer from rebuilding the lists after this screen's own edit.
    seenChangeCount = controller.getChangeCount(); // our own edit: no need to rebuild the lists
    universeSlider.setEnabled (wanted.enabled);
    lightLatencySlider.setEnabled (wanted.enabled);
}
