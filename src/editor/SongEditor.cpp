/*
 * Edits one lightshow's settings and previews its lighting: the show chooser, the tempo slider
 * with tap tempo, the volume knob, the controller's banks and presets, and a toolbar for
 * finishing, adding memos, deleting the selected cues and memos, and transport. loadLightShow must
 * run first, because it sets lightShowId and every database write is skipped until then. Tempo and
 * volume go to the lightshow row, the wave editor, the lighting controller, the play head and the
 * file player's gain, and a drag writes only once, when it ends. A 100 ms timer ends tap-tempo
 * learning after about two idle seconds and picks up a file player created after this panel. It
 * stops itself once neither job is left. NameList keeps programmatic selections silent and sends
 * its own change message, so picking a bank can refill the presets list before anything else reads
 * it.
 */
#include "editor/SongEditor.h"

#include "app/MainHostWindow.h"
#include "app/MainPanels.h"
#include "app/ShellState.h"
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "data/DbModels.h"
#include "data/SqlText.h"
#include "editor/MemoDialog.h"
#include "editor/Timeline.h"
#include "lighting/VovirLink.h"
#include "ui/ColourScheme.h"
#include "ui/UserDialogs.h"

#include <cmath>

namespace
{
// Installed as selectCueHook while a SongEditor lives. It does nothing when the global songEditor
// is null or of another type, since dynamic_cast then yields null.
void selectCueInSongEditor (const juce::String& bank, const juce::String& preset)
{
    if (auto* editor = dynamic_cast<SongEditor*> (songEditor))
        editor->selectBankAndPreset (bank, preset);
}

// Draws a two-pixel sunken frame just outside r: black along the top and left, white along the
// bottom and right. For r at (10, 10) sized 100×20, the frame covers (8, 8) to (112, 32), so the
// control's own pixels are never painted over.
void drawBevel (juce::Graphics& g, juce::Rectangle<int> r)
{
    const auto outer = r.expanded (2);
    g.setColour (juce::Colours::black);
    g.fillRect (outer.getX(), outer.getY(), outer.getWidth(), 2);
    g.fillRect (outer.getX(), outer.getY(), 2, outer.getHeight());
    g.setColour (juce::Colours::white);
    g.fillRect (outer.getX(), outer.getBottom() - 2, outer.getWidth(), 2);
    g.fillRect (outer.getRight() - 2, outer.getY(), 2, outer.getHeight());
}

// Null while no Timeline exists, so every caller checks before using the editor.
WaveEditor* waveEditor()
{
    return timeline != nullptr ? timeline->editor : nullptr;
}
} // namespace

//==============================================================================
NameList::NameList (const juce::String& name, juce::Colour background) : juce::ListBox (name, nullptr)
{
    // The list is its own model, so its row count and painting come from names.
    setModel (this);
    setColour (juce::ListBox::backgroundColourId, background);
}

void NameList::setNames (std::vector<juce::String> newNames)
{
    names = std::move (newNames);
    // The deselect runs with quiet set, so replacing the names never reaches listeners as a user
    // selection. A caller that must react, as refillBanks does for the presets, does so itself.
    const juce::ScopedValueSetter<bool> silently (quiet, true);
    deselectAllRows();
    updateContent();
    repaint();
}

juce::String NameList::getSelectedName() const
{
    const auto row = getSelectedRow();
    // Empty when nothing is selected (row -1) or when the selected row is no longer within names.
    return juce::isPositiveAndBelow (row, (int) names.size()) ? names[(size_t) row] : juce::String();
}

void NameList::selectName (const juce::String& name)
{
    // Only the first matching name is selected. With no match, the selection stays as it was and
    // no listener is told.
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == name)
        {
            {
                const juce::ScopedValueSetter<bool> silently (quiet, true);
                selectRow ((int) i);
            }
            // The selection itself is silent and is then announced synchronously, so listeners
            // have finished before this returns. When selectBankAndPreset picks a bank, the
            // presets list has already been refilled by the time it looks for the preset; an
            // asynchronous message would leave the old list in place.
            sendSynchronousChangeMessage();
            return;
        }
}

void NameList::paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected)
{
    const bool isRow = juce::isPositiveAndBelow (row, (int) names.size());
    // Rows beyond names, which the list box may still ask for, are painted with an empty name.
    paintNameRow (g, isRow ? names[(size_t) row] : juce::String(), width, height, rowIsSelected);
}

void NameList::selectedRowsChanged (int)
{
    // Only selections made by the user are broadcast, asynchronously; those made inside setNames
    // or selectName are muted by quiet.
    if (! quiet)
        sendChangeMessage();
}

PresetsList::PresetsList() : NameList ("Presets", lighterColour)
{
}

juce::var PresetsList::getDragSourceDescription (const juce::SparseSet<int>&)
{
    return "VOVIR Preset";
}

//==============================================================================
BpmSlider::BpmSlider()
{
    setName ("Bpm Slider");
    setSliderStyle (juce::Slider::LinearBar);
    // Continuous tempo from 0 to 300 bpm, where interval 0 means no snapping. The LinearBar style
    // shows the value text inside the bar, which is why getTextFromValue is overridden.
    setRange (0.0, 300.0, 0.0);
    setColour (juce::Slider::trackColourId, lighterColour);
}

juce::String BpmSlider::getTextFromValue (double value)
{
    // While learning, the shown value is a tapped tempo that has not been stored yet; the prefix
    // marks it as such.
    return juce::String::formatted (learning ? "Learning: %.2f" : "%.2f", value);
}

VolumeKnob::VolumeKnob()
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, true, 0, 0);
    // Gain in dB from -60 to +20. The skew puts 0 dB at the knob's midpoint although the range is
    // not centred on it. The value pops up while dragging and on hover, with a 2000 ms hover
    // timeout.
    setRange (-60.0, 20.0, 0.0);
    setSkewFactorFromMidPoint (0.0);
    setPopupDisplayEnabled (true, true, nullptr, 2000);
}

juce::String VolumeKnob::getTextFromValue (double value)
{
    // For example, -6.0 shows as "-6.00 dB".
    return juce::String::formatted ("%.2f dB", value);
}

//==============================================================================
SongEditor::SongEditor() : ColouredBox ("SongEditor", darkestColour), toolbar (darkestColour)
{
    titleLabel.setText ("- Select a track in the library -", juce::dontSendNotification);
    titleLabel.setFont (raFont (largeFontSz));
    titleLabel.setJustificationType (juce::Justification::centred);
    showLabel.setText ("Use lighting show:", juce::dontSendNotification);
    tempoLabel.setText ("Tempo:", juce::dontSendNotification);
    volumeLabel.setText ("Volume:", juce::dontSendNotification);
    banksLabel.setText ("Banks", juce::dontSendNotification);
    banksLabel.setJustificationType (juce::Justification::centred);
    presetsLabel.setText ("Presets (drag to timeline)", juce::dontSendNotification);
    presetsLabel.setJustificationType (juce::Justification::centred);

    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &titleLabel, &showLabel, &showBox, &tempoLabel, &bpmSlider, &tapButton, &volumeLabel, &volumeKnob,
             &banksLabel, &presetsLabel, &banksList, &presetsList, &toolbar })
        addAndMakeVisible (c);

    showBox.addListener (this);
    bpmSlider.addListener (this);
    volumeKnob.addListener (this);
    tapButton.addListener (this);
    banksList.addChangeListener (this);
    presetsList.addChangeListener (this);

    okBtn = toolbar.addButton ("Done", this, "ok_48.png", false);
    memoBtn = toolbar.addButton ("Add memo", this, "add_48x.png", false);
    deleteBtn = toolbar.addButton ("Delete selected", this, "close_48x.png", false);
    rewindBtn = toolbar.addButton ("Rewind (esc)", this, "first_48x.png", true);
    playBtn = toolbar.addButton ("Play (space)", this, "play_48x.png", true);
    loopBtn = toolbar.addButton ("Loop (o)", this, "reload_48x.png", true);
    okBtn->iconMargin = memoBtn->iconMargin = 5.0f;
    loopBtn->setClickingTogglesState (true);

    // The file player may not exist yet, in which case timerCallback registers with it later.
    // listenedPlayer records which player this panel listens to, so the destructor unregisters
    // only from that one.
    if (filePlayer != nullptr)
    {
        filePlayer->addChangeListener (this);
        listenedPlayer = filePlayer;
    }

    // Tap gaps are measured from construction, so a first tap more than three seconds later starts
    // learning instead of producing a tempo.
    lastTapTime = juce::Time::getMillisecondCounter();
    selectCueHook = selectCueInSongEditor;
    // The timer runs until a player is found and no tap tempo is being learned; setLearning starts
    // it again.
    startTimer (100);
}

SongEditor::~SongEditor()
{
    stopTimer();
    // The hook is cleared only if it still points here, leaving a hook installed by anyone else
    // untouched.
    if (selectCueHook == selectCueInSongEditor)
        selectCueHook = nullptr;
    // Unregisters only while the player listened to is still the global one; a replaced player is
    // not touched.
    if (listenedPlayer != nullptr && listenedPlayer == filePlayer)
        filePlayer->removeChangeListener (this);
    banksList.removeChangeListener (this);
    presetsList.removeChangeListener (this);
}

//==============================================================================
void SongEditor::loadLightShow (int id)
{
    // Set first, so that the stores below and all later edits write to this lightshow's row.
    lightShowId = id;
    const LightShowModel lightShow (id);
    const AudioFileModel track (lightShow.getIntField ("AudioFileID"));
    titleLabel.setText ("Editing " + track.getFolder() + " - " + track.getStringField ("Name") + " - "
                            + lightShow.getStringField ("Name"),
                        juce::dontSendNotification);

    // Combo ids: 1 is "Default Show", and controller show i gets id i + 2. The entry matching the
    // controller's current show is selected. With shows "A" and "B" and current "B", ids 2 and 3
    // are added and 3 is selected; with no match, nothing is selected.
    showBox.clear (juce::dontSendNotification);
    showBox.addItem ("Default Show", 1);
    if (vovirApi != nullptr)
    {
        const auto current = vovir::nameFromController (vovirApi->getCurrentShowName());
        if (current == "Default Show")
            showBox.setSelectedId (1, juce::dontSendNotification);
        for (int i = 0; i < vovirApi->getNumShows(); ++i)
        {
            const auto name = vovir::nameFromController (vovirApi->getShowName (i));
            showBox.addItem (name, i + 2);
            if (name == current)
                showBox.setSelectedId (i + 2, juce::dontSendNotification);
        }
    }

    // The banks come from whichever show the controller has loaded, and the presets list stays
    // empty until a bank is chosen.
    refillBanks();

    if (auto* editor = waveEditor())
    {
        // Not forced, so the timeline reloads only when this lightshow differs from the one it
        // holds. The editor then becomes editable until the Done button makes it read-only again.
        timeline->loadLightShow (id, false);
        editor->readOnly = false;
        editor->repaint();
    }

    const auto tempo = lightShow.getFloatField ("Tempo");
    bpmSlider.setValue (tempo, juce::dontSendNotification);
    // With write false, loaded values are pushed to the editor, controller, play head and player
    // without being written back to the database.
    storeTempo (tempo, false);

    const auto volume = lightShow.getFloatField ("AudioVolume");
    volumeKnob.setValue (volume, juce::dontSendNotification);
    storeVolume (volume, false);
}

void SongEditor::refillBanks()
{
    std::vector<juce::String> banks;
    if (vovirApi != nullptr)
        for (int i = 0; i < vovirApi->getNumBanks(); ++i)
            banks.push_back (vovir::nameFromController (vovirApi->getBankName (i)));
    // setNames deselects silently, so no bank is selected afterwards, and the presets list is
    // cleared here by hand.
    banksList.setNames (std::move (banks));
    presetsList.setNames ({});
}

void SongEditor::getCurrentSelection (juce::String& bank, juce::String& preset, bool& bankHasOff) const
{
    bank = banksList.getSelectedName();
    preset = presetsList.getSelectedName();
    const auto& presets = presetsList.getNames();
    // bankHasOff is true when the presets now listed, which belong to the selected bank, include
    // one named "Off".
    bankHasOff = std::find (presets.begin(), presets.end(), juce::String ("Off")) != presets.end();
}

void SongEditor::selectBankAndPreset (const juce::String& bank, const juce::String& preset)
{
    // Relies on selectName announcing synchronously, so the bank's presets are listed before the
    // preset is looked for.
    banksList.selectName (bank);
    presetsList.selectName (preset);
}

//==============================================================================
void SongEditor::storeTempo (double bpm, bool write)
{
    // The write is skipped while no lightshow is loaded (id -1), but the other targets are still
    // updated.
    if (write && lightShowId != -1)
        LightShowModel (lightShowId).setFloatField ("Tempo", (float) bpm);
    if (auto* editor = waveEditor())
        editor->bpm = (float) bpm;
    if (vovirApi != nullptr)
        vovirApi->setTempo ((float) bpm);
    thePlayHead.bpm = (float) bpm;
}

void SongEditor::storeVolume (double dB, bool write)
{
    if (write && lightShowId != -1)
        LightShowModel (lightShowId).setFloatField ("AudioVolume", (float) dB);
    if (filePlayer != nullptr)
        filePlayer->volumeGain = (float) std::pow (10.0, dB * 0.05);
}

void SongEditor::sliderValueChanged (juce::Slider* slider)
{
    // While a control is dragged its value is heard and sent at once but stored
    // when the drag ends, so that one drag is one undo step.
    const auto write = ! slider->isMouseButtonDown();
    if (slider == &bpmSlider)
    {
        if (! bpmSlider.learning) // a tapped tempo is only shown until learning ends
            storeTempo (bpmSlider.getValue(), write);
    }
    else if (slider == &volumeKnob)
    {
        storeVolume (volumeKnob.getValue(), write);
    }
}

void SongEditor::sliderDragEnded (juce::Slider* slider)
{
    // The value is written once the drag ends, since during the drag sliderValueChanged passed
    // write false. A tempo being learned is left for timerCallback to store.
    if (slider == &bpmSlider && ! bpmSlider.learning)
        storeTempo (bpmSlider.getValue(), true);
    else if (slider == &volumeKnob)
        storeVolume (volumeKnob.getValue(), true);
}

//==============================================================================
void SongEditor::setLearning (bool shouldLearn)
{
    bpmSlider.learning = shouldLearn;
    // timerCallback stops the timer whenever nothing is being learned, so learning must restart it
    // for the idle timeout to fire.
    if (shouldLearn && ! isTimerRunning())
        startTimer (100);
    // Green marks learning, and getTextFromValue adds the "Learning:" prefix.
    bpmSlider.setColour (juce::Slider::trackColourId, shouldLearn ? juce::Colours::green : lighterColour);
    bpmSlider.updateText();
    bpmSlider.repaint();
}

void SongEditor::doTap()
{
    doTap (juce::Time::getMillisecondCounter());
}

void SongEditor::doTap (juce::uint32 now)
{
    // The unsigned subtraction stays correct when the millisecond counter wraps, so d is never
    // negative.
    const auto d = (double) (now - lastTapTime);
    lastTapTime = now;
    tapIdleTime = 0;

    // Within three seconds, a tap yields 60000 / d bpm, so 500 ms between taps gives 120 bpm. A
    // longer gap starts a new learning run and resets the count, and the old average stays on show
    // until the next tap.
    if (d <= 3000.0)
    {
        if (d <= 0) // two taps within one millisecond say nothing about a tempo
            return;
        const auto bpm = 1000.0 / d * 60.0;
        if (tapCount == 0)
        {
            tapAverage = bpm;
            tapCount = 1;
        }
        else if (std::abs (bpm - tapAverage) > tapAverage / juce::jmin (tapCount, 10.0))
        {
            return; // an outlier: only the time of the tap counts
        }
        else
        {
            // Running mean: an average of 120 over 2 taps plus a new 124 gives (240 + 124) / 3 ≈
            // 121.33.
            tapAverage = (tapAverage * tapCount + bpm) / (tapCount + 1);
            tapCount += 1;
        }
    }
    else
    {
        if (! bpmSlider.learning)
            setLearning (true);
        tapCount = 0;
    }

    // Shown without notification, so sliderValueChanged does not store it; timerCallback stores
    // the result once the taps stop.
    if (tapAverage > 0)
        bpmSlider.setValue (tapAverage, juce::dontSendNotification);
    bpmSlider.updateText();
}

void SongEditor::timerCallback()
{
    // Counts milliseconds since the last tap, and doTap resets it. The check first passes on the
    // 21st tick, about 2.1 s after the last tap, which ends learning and writes the tempo.
    tapIdleTime += 100;
    if (tapIdleTime > 2000 && bpmSlider.learning)
    {
        tapCount = 0;
        setLearning (false);
        storeTempo (bpmSlider.getValue(), true);
    }

    // The players may be built after this panel.
    if (listenedPlayer != filePlayer)
    {
        listenedPlayer = filePlayer;
        if (filePlayer != nullptr)
            filePlayer->addChangeListener (this);
    }

    // Only a tap-tempo in progress needs the ticks: the next tap starts them again.
    if (! bpmSlider.learning && filePlayer != nullptr)
        stopTimer();
}

//==============================================================================
void SongEditor::comboBoxChanged (juce::ComboBox* box)
{
    // Only the show chooser matters here, and only once a lightshow is loaded.
    if (box != &showBox || lightShowId == -1)
        return;

    // The combo's text, "Default Show" included, is what WaveEditor::checkLightingShow later
    // compares with the controller's current show.
    LightShowModel (lightShowId).setStringField ("VovirShowName", showBox.getText());
    // Forced because the lightshow id is unchanged. The reload runs refreshFromDb, which loads the
    // chosen show on the controller when the editor is visible, before the banks are listed again.
    if (timeline != nullptr)
        timeline->loadLightShow (lightShowId, true);
    refillBanks();
}

void SongEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Once exitRequested is set, list and player messages are ignored.
    if (exitRequested)
        return;

    if (source == &banksList)
    {
        // A newly selected bank lists its presets from the controller; with no bank or no
        // controller, the list is left empty.
        std::vector<juce::String> presets;
        const auto bank = banksList.getSelectedName();
        if (vovirApi != nullptr && bank.isNotEmpty())
            for (int i = 0; i < vovirApi->getNumPresets (bank.toRawUTF8()); ++i)
                presets.push_back (vovir::nameFromController (vovirApi->getPresetName (bank.toRawUTF8(), i)));
        presetsList.setNames (std::move (presets));
    }
    else if (source == &presetsList)
    {
        const auto bank = banksList.getSelectedName(), preset = presetsList.getSelectedName();
        // Choosing a preset previews it on the controller at once, with no fade.
        if (vovirApi != nullptr && bank.isNotEmpty() && preset.isNotEmpty())
            vovirApi->triggerPreset (bank.toRawUTF8(), preset.toRawUTF8(), 0.0f);
    }
    else if (source == filePlayer && filePlayer != nullptr)
    {
        // Mirrors play and loop state changed by anything other than this panel's buttons.
        followPlayer();
    }
}

void SongEditor::followPlayer()
{
    // Called only with a non-null filePlayer. Text, icon and toggle are touched only when the
    // state actually differs.
    const auto playing = filePlayer->isPlaying();
    if (playBtn->getToggleState() != playing)
    {
        playBtn->setToggleState (playing, juce::dontSendNotification);
        playBtn->setButtonText (playing ? "Pause (space)" : "Play (space)");
        playBtn->setIcon (playing ? "pause_48x.png" : "play_48x.png");
    }
    if (loopBtn->getToggleState() != filePlayer->looping.load())
        loopBtn->setToggleState (filePlayer->looping.load(), juce::dontSendNotification);
}

//==============================================================================
void SongEditor::buttonClicked (juce::Button* button)
{
    if (button == &tapButton)
    {
        doTap();
    }
    else if (button == okBtn)
    {
        if (auto* editor = waveEditor())
        {
            // Done makes the editor read-only and returns the window to the lightshow list. It
            // also clears the undo stack, so edits made here can no longer be undone afterwards.
            editor->readOnly = true;
            editor->repaint();
        }
        if (mainWindow != nullptr)
            mainWindow->switchToWindow (lightshowListPanel, -1);
        RaDatabase::getInstance()->clearUndoStack();
    }
    else if (button == memoBtn)
    {
        addMemo();
    }
    else if (button == deleteBtn)
    {
        deleteSelected();
    }
    else if (button == rewindBtn)
    {
        // Stops with the usual fade, then moves to the track start.
        RaTracks::stop (fadeTime);
        RaTracks::setCurrentTime (0);
    }
    else if (button == playBtn)
    {
        // The button toggles: a playing track is stopped with a fade, and otherwise both players
        // start.
        if (filePlayer != nullptr && filePlayer->isPlaying())
        {
            RaTracks::stop (fadeTime);
            playBtn->setButtonText ("Play (space)");
            playBtn->setIcon ("play_48x.png");
        }
        else
        {
            for (auto* player : { filePlayer, filePlayerB })
                if (player != nullptr)
                    player->play (fadeTime);
            playBtn->setButtonText ("Pause (space)");
            playBtn->setIcon ("pause_48x.png");
        }
    }
    else if (button == loopBtn)
    {
        // The click has already flipped the button, so its state is the one wanted. Looping is
        // toggled only when that differs from the player's looping, which counts as on only while
        // it plays with loopOnLoad set.
        const auto loopingNow = filePlayer != nullptr && filePlayer->isPlaying() && filePlayer->loopOnLoad;
        if (loopBtn->getToggleState() != loopingNow)
            RaTracks::toggleLooping();
    }
}

void SongEditor::addMemo()
{
    // No memo is added without a lightshow, and a cancelled dialog adds nothing.
    if (lightShowId == -1)
        return;

    MemoFields fields;
    if (! memoDialogs().askForMemo ("Creating new memo:", fields, true))
        return;

    auto* editor = waveEditor();
    // Memos are stored in track time, so the trim start is added to the play position; without an
    // editor the memo goes to 0.
    const auto time = editor != nullptr ? editor->playPosition + editor->trimStart : 0.0;
    // A memo near the end of the track stops at its end.
    auto length = 4.0;
    // Four seconds, cut at the track end but never under 0.1 s. In a 100 s track, a memo at 98.5 s
    // lasts 1.5 s and one at 99.95 s lasts 0.1 s.
    if (editor != nullptr && editor->trackLength > 0)
        length = juce::jlimit ((double) 0.1f, 4.0, editor->trackLength - time);

    LightShowModel (lightShowId)
        .addMemo (fields.name, (fields.style == 1 ? "[LEFT]" : "") + fields.text, (float) time, fields.countIn,
                  fields.startMidiEventId, fields.endMidiEventId, (float) length);
    if (editor != nullptr)
        editor->refreshFromDb (false);
}

void SongEditor::deleteSelected()
{
    auto* editor = waveEditor();
    if (editor == nullptr)
        return;

    // Nothing is deleted unless the user confirms in this dialog.
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::NoIcon, "Delete...",
                                         "Do you want to delete the selected cues & memos?", "Yes", "No",
                                         dialogOwner()))
        return;

    auto& db = *RaDatabase::getInstance();
    // All deletions run in one named transaction that is committed only after both loops.
    RaDatabase::ScopedTransaction step (db, "Delete Cue/Memo");
    // getSelectedCues copies the ids before the loop. refreshFromDb rebuilds the objects after
    // each delete but restores the selection by id, so the memos are still selected when
    // getSelectedMemos runs.
    for (auto& cue : timeline->getSelectedCues())
    {
        cue.deleteCue();
        editor->refreshFromDb (false);
    }
    for (auto& memo : timeline->getSelectedMemos())
    {
        db.execQuery (formatSql ("DELETE FROM ShowMemos WHERE ShowMemoID=%d", { memo.id }));
        editor->refreshFromDb (false);
    }
    step.commit();
}

//==============================================================================
void SongEditor::resized()
{
    // M is half the width: the show box takes the left half, while tempo, tap and volume take the
    // right. Both lists end 60 px above the bottom, since 123 + (H - 183) = H - 60.
    const auto W = getWidth(), H = getHeight(), M = W / 2;
    titleLabel.setBounds (10, 10, W - 20, 35);
    showLabel.setBounds (10, 60, 120, 28);
    showBox.setBounds (130, 60, M - 150, 28);
    tempoLabel.setBounds (M + 5, 60, 60, 28);
    bpmSlider.setBounds (M + 60, 60, M - 270, 28);
    tapButton.setBounds (W - 200, 60, 80, 28);
    volumeLabel.setBounds (W - 110, 60, 60, 28);
    volumeKnob.setBounds (W - 55, 54, 40, 40);
    banksLabel.setBounds (10, 95, M - 20, 28);
    presetsLabel.setBounds (M + 10, 95, M - 20, 28);
    banksList.setBounds (15, 123, M - 30, H - 183);
    presetsList.setBounds (M + 15, 123, M - 30, H - 183);
    // The toolbar keeps its own height once it has one, and 50 px before that.
    const auto toolbarHeight = toolbar.getHeight() > 0 ? toolbar.getHeight() : 50;
    toolbar.setBounds (10, H - toolbarHeight, W - 25, toolbarHeight);
}

void SongEditor::paint (juce::Graphics& g)
{
    ColouredBox::paint (g);
    // Each bevel lies just outside its child's bounds, so it is painted here on the panel rather
    // than by the child.
    for (auto* c : std::initializer_list<juce::Component*> { &showBox, &banksList, &presetsList })
        drawBevel (g, c->getBounds());
}

void SongEditor::lookAndFeelChanged()
{
    // Colours are read again from the scheme, but a slider that is learning stays green.
    colour = darkerColour;
    presetsList.setColour (juce::ListBox::backgroundColourId, lighterColour);
    if (! bpmSlider.learning)
        bpmSlider.setColour (juce::Slider::trackColourId, lighterColour);
    repaint();
}
