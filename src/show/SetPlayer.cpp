/*
 * The show player's widgets: a timeline with transport buttons on the left, and on the right a
 * memo panel over the waveform editor's container, with the lock badge and pre-show check button
 * laid over the panel's top right. SetPlayer builds a SetTimelineHolder, then a SetVertPanel whose
 * SetMemoPanel reads the same timeline; the global setPlayer lets the holder reach that memo panel
 * when play starts. The memo panel keeps itself current on its own timer, reloading the summary
 * from the timeline and updating the loop symbol, clock and timecode. It registers itself as
 * playerMemoDisplay to receive memo text, and owns the HealthMonitor behind its lights, which
 * setSet tells of each new show.
 */
#include "show/SetPlayer.h"

#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/TimecodeOutput.h"
#include "data/DbModels.h"
#include "show/ShowLinks.h"
#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"
#include "ui/FontFallback.h"

#include <cmath>

// Set by the SetPlayer constructor; its destructor clears it only if it still points at that
// instance.
SetPlayer* setPlayer = nullptr;

namespace
{
// Tick period in ms while something moves; standing still the memo panel ticks about once a second
// instead.
constexpr int memoTimerMs = 200;
// A memo holding this marker is shown from just after it, left-aligned in a monospaced font.
const char* const leftMarker = "[LEFT]";
} // namespace

//==============================================================================
SetTimelineHolder::SetTimelineHolder()
{
    timeline = std::make_unique<SetTimeline>();
    addAndMakeVisible (timeline.get());

    toolbar = std::make_unique<VovirToolbar> (darkestColour);
    addAndMakeVisible (toolbar.get());

    // The toolbar owns these buttons; the holder keeps raw pointers to compare against in
    // buttonClicked.
    playButton = toolbar->addButton ("Play", this, "play_48x.png", false);
    previousButton = toolbar->addButton ("Previous", this, "first_48x.png", false);
    nextButton = toolbar->addButton ("Next", this, "next_48.png", false);
    gridButton = toolbar->addButton ("Grid Mode", this, "zoom_48.png", true);
    colourButton = toolbar->addButton ("Change Colour", this, "edit_48x.png", true);
    // Only the grid button toggles on click; buttonClicked reads its state back.
    gridButton->setClickingTogglesState (true);
    for (auto* button : { playButton, previousButton, nextButton, gridButton, colourButton })
        button->setTooltip (button->getButtonText());
    timeline->setGridButton (gridButton);

    // The player is remembered so the destructor removes this listener only if filePlayer is still
    // that same player.
    if (filePlayer != nullptr)
    {
        listenedPlayer = filePlayer;
        filePlayer->addChangeListener (this);
    }
}

SetTimelineHolder::~SetTimelineHolder()
{
    if (listenedPlayer != nullptr && listenedPlayer == filePlayer)
        filePlayer->removeChangeListener (this);
    // The timeline forgets the grid button before the toolbar that owns it is destroyed.
    timeline->setGridButton (nullptr);
    // The toolbar owns its buttons and unregisters this listener from them.
    toolbar.reset();
    timeline.reset();
}

void SetTimelineHolder::resized()
{
    // The toolbar takes 70 px at the bottom, or the whole height when the holder is shorter,
    // leaving the timeline zero height.
    const int toolbarHeight = std::min (70, getHeight());
    toolbar->setBounds (0, getHeight() - toolbarHeight, getWidth(), toolbarHeight);
    timeline->setBounds (0, 0, getWidth(), getHeight() - toolbarHeight);
}

void SetTimelineHolder::buttonClicked (juce::Button* button)
{
    // With an empty timeline, play, next and previous do nothing.
    const bool haveSongs = ! timeline->getSongs().empty();

    if (button == playButton)
    {
        if (! haveSongs)
            return;

        // If either player plays, the button stops both through RaTracks::stop; otherwise it
        // starts the program.
        const bool anythingPlays =
            (filePlayer != nullptr && filePlayer->isPlaying()) || (filePlayerB != nullptr && filePlayerB->isPlaying());
        if (anythingPlays)
        {
            RaTracks::stop (fadeTime);
            playButton->setButtonText ("Play");
        }
        else
        {
            ShowPlayers::program().play (fadeTime);
            // Without a loaded track nothing starts, and the button says so.
            const bool nowPlaying = filePlayer != nullptr && filePlayer->isPlaying();
            playButton->setButtonText (nowPlaying ? "Pause" : "Play");
        }
    }
    else if (button == nextButton)
    {
        if (haveSongs)
            timeline->highlightNextSong (true, setPlayImmediate != 0);
    }
    else if (button == previousButton)
    {
        if (haveSongs)
            timeline->highlightPreviousSong (true, setPlayImmediate != 0);
    }
    else if (button == gridButton)
    {
        // With a show loaded, the mode is written to its Type field (1 grid, 0 not) and read back,
        // so button and timeline follow what was stored; with no show (id -1) the toggle state is
        // used as is.
        bool grid = gridButton->getToggleState();
        if (timeline->getSetId() != -1)
        {
            // The layout shown is the one saved with the show.
            SetModel show (timeline->getSetId());
            show.setIntField ("Type", grid ? 1 : 0);
            grid = show.getIntField ("Type") == 1;
            gridButton->setToggleState (grid, juce::dontSendNotification);
        }
        timeline->setGridMode (grid);
        timeline->doRedraw (false);
        timeline->repaint();
    }
    else if (button == colourButton)
    {
        timeline->cycleSelectedColour();
    }
}

void SetTimelineHolder::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Notifications from any other broadcaster, or once filePlayer is null, are ignored.
    if (source != filePlayer || filePlayer == nullptr)
        return;

    const bool playing = filePlayer->isPlaying();
    // The text changes only when the toggle state disagrees with play; the toggle is then set to
    // match without notifying, so it always holds the last seen play state.
    if (playButton->getToggleState() != playing)
        playButton->setButtonText (playing ? "Pause" : "Play");
    playButton->setToggleState (playing, juce::dontSendNotification);

    // The memo panel's loop symbol and timecode follow play at once.
    if (playing && setPlayer != nullptr && setPlayer->vertPanel != nullptr)
        setPlayer->vertPanel->memoPanel->wakeTicks();
}

//==============================================================================
SetMemoPanel::SetMemoPanel (SetTimeline* showTimeline)
    : ColouredBox ("SetMemoPanel", darkestColour), timeline (showTimeline)
{
    summaryLabel.setFont (raFont (largeFontSz));
    summaryLabel.setColour (juce::Label::textColourId, complementColour);
    summaryLabel.setJustificationType (juce::Justification::topLeft);
    // Labels pass clicks through to the panel.
    summaryLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (summaryLabel);

    memoLabel.setFont (raFont (memoFontSz).boldened());
    memoLabel.setJustificationType (juce::Justification::centred);
    memoLabel.setMinimumHorizontalScale (0.75f);
    memoLabel.setColour (juce::Label::textColourId, textColour);
    memoLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (memoLabel);

    clockLabel.setFont (raFont (clockFontSz).boldened());
    clockLabel.setColour (juce::Label::textColourId, complementColour);
    clockLabel.setJustificationType (juce::Justification::centredRight);
    clockLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (clockLabel);

    timecodeLabel.setFont (raFont (clockFontSz).boldened());
    timecodeLabel.setColour (juce::Label::textColourId, complementColour);
    timecodeLabel.setJustificationType (juce::Justification::centredLeft);
    timecodeLabel.setInterceptsMouseClicks (false, false);
    // Hidden until updateTimecode finds the timecode output enabled.
    addChildComponent (timecodeLabel);

    loopIcon = EmbeddedImages::getDrawable ("looping_png");
    // Heights rounded up; resized uses them for the three summary lines and the clock row.
    largeFontHeight = (int) std::ceil (raFont (largeFontSz).getHeight());
    clockFontHeight = (int) std::ceil (raFont (clockFontSz).boldened().getHeight());

    // The destructor clears this global only while it still points here.
    playerMemoDisplay = this;

    // The monitor must exist before the lights, which keep a reference to it; the destructor frees
    // them in reverse order.
    health = std::make_unique<HealthMonitor> (HealthMonitor::Sources::program());
    healthLights = std::make_unique<HealthLights> (*health);
    addAndMakeVisible (*healthLights);

    updateSummaryLbl();
    startTimer (memoTimerMs);
}

SetMemoPanel::~SetMemoPanel()
{
    // The timer stops first so no tick runs while the lights and monitor are destroyed.
    stopTimer();
    healthLights.reset();
    health.reset();
    if (playerMemoDisplay == this)
        playerMemoDisplay = nullptr;
}

double SetMemoPanel::secondsSinceMidnight (const juce::Time& time)
{
    // Milliseconds are dropped; 21:15:30 gives 76530.
    return time.getHours() * 3600.0 + time.getMinutes() * 60.0 + time.getSeconds();
}

juce::String SetMemoPanel::hoursMinutesSeconds (double seconds)
{
    // Negatives clamp to zero and fractions floor: 3725.9 gives "1:02:05".
    const auto whole = (long long) std::floor (std::max (0.0, seconds));
    return juce::String::formatted ("%d:%02d:%02d", (int) (whole / 3600), (int) ((whole / 60) % 60),
                                    (int) (whole % 60));
}

juce::String SetMemoPanel::summaryText (const juce::String& name, int numSongs, double totalLength, double showPosition,
                                        double secondsSinceMidnightNow)
{
    // The hours of the finish are not wrapped at midnight: a show ending after
    // midnight reads 24:30, not 0:30.
    const auto finish = (long long) std::floor (std::max (0.0, secondsSinceMidnightNow + totalLength - showPosition));
    // Example: at 22:00 (79200 s), a 3-hour show 30 minutes in finishes at 79200 + 10800 − 1800 =
    // 88200 s, written "24:30"; a negative finish clamps to 0:00.
    juce::String text;
    text << name << " (" << numSongs << " songs)"
         << "\nTotal time: " << hoursMinutesSeconds (totalLength) << "\nEstimate finish: "
         << juce::String::formatted ("%d:%02d", (int) (finish / 3600), (int) ((finish / 60) % 60));
    return text;
}

void SetMemoPanel::setSet (int newSetId)
{
    // A new show restarts the monitor's xrun count and its reading of memo outputs; id -1 means no
    // show and an empty name.
    setId = newSetId;
    if (health != nullptr)
        health->showStarted();
    showName = setId == -1 ? juce::String() : SetModel (setId).getStringField ("Name");
    updateSummaryLbl();
}

void SetMemoPanel::updateSummaryLbl()
{
    // The summary always describes the show in the timeline, even when it was
    // loaded without telling this panel.
    if (timeline != nullptr && timeline->getSetId() != setId)
    {
        // setSet calls back into updateSummaryLbl; the ids then match, so this recursion stops
        // after one step.
        setSet (timeline->getSetId());
        return;
    }

    if (setId == -1)
    {
        summaryLabel.setText ({}, juce::dontSendNotification);
        // The memo is replaced only when different, so each tick doesn't reset its font and
        // layout.
        if (memoLabel.getText() != "- no show loaded -")
            setMemoLbl ("- no show loaded -");
        return;
    }

    // Without a timeline the summary shows zero songs, length and position.
    const int numSongs = timeline != nullptr ? (int) timeline->getSongs().size() : 0;
    const double total = timeline != nullptr ? timeline->getTotalLength() : 0.0;
    const double position = timeline != nullptr ? timeline->getShowPosition() : 0.0;
    summaryLabel.setText (
        summaryText (showName, numSongs, total, position, secondsSinceMidnight (juce::Time::getCurrentTime())),
        juce::dontSendNotification);
}

void SetMemoPanel::setMemoLbl (const juce::String& text)
{
    // Justification and font are reset on every call so a previous marked memo's monospaced layout
    // doesn't carry over.
    memoLabel.setJustificationType (juce::Justification::centred);
    memoLabel.setFont (raFont (memoFontSz).boldened());

    juce::String shown = text;
    if (text.contains (leftMarker))
    {
        // Aligned columns (chords over lyrics) need a fixed-width font.
        shown = text.fromFirstOccurrenceOf (leftMarker, false, false);
        memoLabel.setJustificationType (juce::Justification::centredLeft);
        memoLabel.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), memoFontSz, juce::Font::plain));
    }

    // Lyrics in other scripts, symbols and emoji get a typeface that has them.
    memoLabel.setFont (fontfallback::fontFor (shown, memoLabel.getFont()));

    // memoText keeps the text as given, marker included; the label shows the stripped text.
    memoText = text;
    memoLabel.setText (shown, juce::sendNotification);
    // The label's width follows its widest line, so the layout is redone for the new text.
    resized();
}

void SetMemoPanel::resized()
{
    const int w = getWidth();
    const int h = getHeight();

    // Room for three large-font lines plus 20 px of padding.
    summaryLabel.setBounds (10, 10, w - 20, 3 * largeFontHeight + 20);

    const auto font = memoLabel.getFont();
    float widestLine = 0.0f;
    // Lines are measured in the label's current font, which is why setMemoLbl sets the font before
    // calling resized.
    for (auto& line : juce::StringArray::fromLines (memoLabel.getText()))
        widestLine = std::max (widestLine, font.getStringWidthFloat (line));
    const int widest = (int) std::ceil (widestLine);

    // Centred when it fits inside the margins, else from x = 10 with width capped at w − 20 (+10):
    // w = 400, widest = 200 gives x = 100, width 210.
    const int x = widest < w - 20 ? w / 2 - widest / 2 : 10;
    // The memo fills the height between the summary and the clock row.
    memoLabel.setBounds (x, 3 * largeFontHeight + 40, std::min (widest, w - 20) + 10,
                         h - 3 * largeFontHeight - clockFontHeight - 50);

    clockLabel.setBounds (10, h - clockFontHeight - 10, w - 20, clockFontHeight);
    // Timecode shares the clock's row in its left half; the clock is right-justified across the
    // full width.
    timecodeLabel.setBounds (10, h - clockFontHeight - 10, (w - 20) / 2, clockFontHeight);

    loopIconBounds = { (float) (getX() + 50), (float) (getY() + 50), (float) std::max (0, w - 100),
                       (float) std::max (0, h - 100) };

    if (healthLights != nullptr)
    {
        // widthFor (14) gives 5 × (14 + 4) = 90 px, placed 6 px in from the top right.
        constexpr int lightSize = 14;
        const int lightsWidth = HealthLights::widthFor (lightSize);
        healthLights->setBounds (w - lightsWidth - 6, 6, lightsWidth, lightSize);
    }
}

void SetMemoPanel::paint (juce::Graphics& g)
{
    ColouredBox::paint (g);
    // Drawn faintly (opacity 0.2) only while the timer has set showingLoop.
    if (showingLoop && loopIcon != nullptr)
        loopIcon->drawWithin (g, loopIconBounds, juce::RectanglePlacement::centred, 0.2f);
}

void SetMemoPanel::lookAndFeelChanged()
{
    // Colours are re-read from the scheme after a look-and-feel change.
    colour = darkestColour;
    summaryLabel.setColour (juce::Label::textColourId, complementColour);
    clockLabel.setColour (juce::Label::textColourId, complementColour);
    timecodeLabel.setColour (juce::Label::textColourId, complementColour);
    memoLabel.setColour (juce::Label::textColourId, textColour);
    repaint();
}

void SetMemoPanel::timerCallback()
{
    updateSummaryLbl();

    // The loop symbol needs the player playing, set to loop on load, and its looping flag on.
    const bool loopNow =
        filePlayer != nullptr && filePlayer->isPlaying() && filePlayer->loopOnLoad && filePlayer->looping.load();
    // Repaint only when the symbol's visibility changes.
    if (loopNow != showingLoop)
    {
        showingLoop = loopNow;
        repaint();
    }

    updateTimecode();
    const auto now = juce::Time::getCurrentTime();
    clockLabel.setText (juce::String::formatted ("%d:%02d:%02d", now.getHours(), now.getMinutes(), now.getSeconds()),
                        juce::dontSendNotification);

    // Standing still only the clock moves: the next tick comes just after its
    // second turns. While playing (the loop symbol, the timecode) five times a second.
    const bool moving = (filePlayer != nullptr && filePlayer->isPlaying())
                        || (timecodeOutput != nullptr && timecodeOutput->getSettings().enabled);
    // Example: at hh:mm:07.350 the next tick waits 1000 − 350 + 20 = 670 ms, landing at :08.020
    // just after the second turns.
    startTimer (moving ? memoTimerMs : 1000 - (int) (now.toMilliseconds() % 1000) + 20);
}

void SetMemoPanel::wakeTicks()
{
    // Restarting only on a different interval keeps repeated play notifications from pushing the
    // next tick back.
    if (getTimerInterval() != memoTimerMs)
        startTimer (memoTimerMs);
}

juce::String SetMemoPanel::timecodeText (const std::optional<Timecode>& heard, bool dropFrame)
{
    // Dashes with a semicolon before the frames for drop-frame rates, a colon otherwise.
    if (! heard.has_value())
        return dropFrame ? "--:--:--;--" : "--:--:--:--";
    return heard->toString (dropFrame);
}

void SetMemoPanel::updateTimecode()
{
    // When the output is absent or disabled the label is hidden and its text left as it was.
    const bool on = timecodeOutput != nullptr && timecodeOutput->getSettings().enabled;
    if (on)
    {
        const auto dropFrame = timecode::isDropFrame (timecodeOutput->getSettings().rate);
        timecodeLabel.setText (timecodeText (timecodeOutput->getHeardLabel(), dropFrame), juce::dontSendNotification);
    }
    timecodeLabel.setVisible (on);
}

//==============================================================================
SetVertPanel::SetVertPanel (SetTimeline* showTimeline)
    : ColouredBox ("SetVertPanel", lighterColour), timeline (showTimeline)
{
    memoPanel = std::make_unique<SetMemoPanel> (showTimeline);
    addAndMakeVisible (memoPanel.get());

    // Negative values are proportions: the memo panel prefers 70% of the height (10% to 80%), the
    // bar a fixed 6 px, the container 30%.
    layout.setItemLayout (0, -0.1, -0.8, -0.7);
    layout.setItemLayout (1, 6, 6, 6);
    layout.setItemLayout (2, -0.1, -0.8, -0.3);

    // false makes a horizontal bar that shares the height between memo panel and container.
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, false);
    addAndMakeVisible (resizerBar.get());
}

SetVertPanel::~SetVertPanel()
{
    resizerBar.reset();
    memoPanel.reset();
    // The waveform editor's container, when it sits here, goes with this panel's
    // other children (ColouredBox owns its children).
}

void SetVertPanel::resized()
{
    // The container is laid out only while it is this panel's child; SetPlayer::visibilityChanged
    // moves it here.
    auto* container = songLoadTarget != nullptr ? songLoadTarget->getContainer() : nullptr;
    if (container != nullptr && container->getParentComponent() == this)
    {
        juce::Component* items[] = { memoPanel.get(), resizerBar.get(), container };
        layout.layOutComponents (items, 3, 0, 0, getWidth(), getHeight(), true, true);
        resizerBar->setVisible (true);
    }
    else
    {
        // Without the editor the memo panel takes the whole height.
        resizerBar->setVisible (false);
        // With no container here the bar is hidden and its layout slot unused.
        memoPanel->setBounds (getLocalBounds());
    }
}

void SetVertPanel::lookAndFeelChanged()
{
    colour = lighterColour;
    repaint();
}

//==============================================================================
SetPlayer::SetPlayer() : ColouredBox ("SetPlayer", lighterColour)
{
    setPlayer = this;

    holder = std::make_unique<SetTimelineHolder>();
    // A non-owning pointer into the holder; the destructor nulls it before the holder is freed.
    timeline = holder->timeline.get();
    addAndMakeVisible (holder.get());

    // Horizontal split: timeline holder 40%, a 6 px bar, the right-hand panel 60%.
    layout.setItemLayout (0, -0.1, -0.8, -0.4);
    layout.setItemLayout (1, 6, 6, 6);
    layout.setItemLayout (2, -0.1, -0.8, -0.6);

    // true makes a vertical bar dragged sideways.
    resizerBar = std::make_unique<juce::StretchableLayoutResizerBar> (&layout, 1, true);
    addAndMakeVisible (resizerBar.get());

    // The right-hand panel shares the holder's timeline so the memo summary reads the same show.
    vertPanel = std::make_unique<SetVertPanel> (timeline);
    addAndMakeVisible (vertPanel.get());

    lockBadge = std::make_unique<PerformanceLockBadge> (performanceLock());
    addAndMakeVisible (lockBadge.get());
    checkShowButton = std::make_unique<juce::TextButton> ("Check show...");
    checkShowButton->setTooltip ("Lists what would go wrong in this show, without playing it");
    // Marked usable while the performance lock is on.
    checkShowButton->getProperties().set (PerformanceLockGlass::usableWhileLocked, true); // it changes nothing
    checkShowButton->onClick = [this]
    {
        // Clicking does nothing until onCheckShow is set.
        if (onCheckShow != nullptr)
            onCheckShow();
    };
    addAndMakeVisible (checkShowButton.get());
}

SetPlayer::~SetPlayer()
{
    // Badge and button go first, then the right-hand panel, then the timeline pointer is cleared
    // before the holder frees the timeline.
    checkShowButton.reset();
    lockBadge.reset();
    vertPanel.reset();
    resizerBar.reset();
    timeline = nullptr;
    holder.reset();
    if (setPlayer == this)
        setPlayer = nullptr;
}

void SetPlayer::setMemoLbl (const juce::String& text)
{
    vertPanel->memoPanel->setMemoLbl (text);
}

void SetPlayer::resized()
{
    juce::Component* items[] = { holder.get(), resizerBar.get(), vertPanel.get() };
    // false lays the items out left to right.
    layout.layOutComponents (items, 3, 0, 0, getWidth(), getHeight(), false, true);
    // Placed after the layout because the badge and button follow the right-hand panel's new
    // bounds.
    placeLockAndCheck();
}

void SetPlayer::setCheckFindings (int numProblems)
{
    if (checkShowButton == nullptr)
        return;
    // 0 gives "Check show...", 1 "1 problem...", 3 "3 problems...".
    checkShowButton->setButtonText (numProblems == 0   ? juce::String ("Check show...")
                                    : numProblems == 1 ? juce::String ("1 problem...")
                                                       : juce::String (numProblems) + " problems...");
    // With no problems the button returns to its look-and-feel colour.
    if (numProblems == 0)
        checkShowButton->removeColour (juce::TextButton::buttonColourId);
    else
        checkShowButton->setColour (juce::TextButton::buttonColourId, juce::Colour (0xffb3261e));
}

void SetPlayer::placeLockAndCheck()
{
    if (lockBadge == nullptr || checkShowButton == nullptr)
        return;
    const auto panel = vertPanel->getBounds();
    // In SetPlayer's coordinates: 130 px in from the right-hand panel's right edge, badge 8 px
    // below its top, button 42 px below.
    lockBadge->setBounds (panel.getRight() - 130, panel.getY() + 8, 120, 30);
    checkShowButton->setBounds (panel.getRight() - 130, panel.getY() + 42, 120, 24);
    // Brought to the front so they sit over the right-hand panel, a sibling.
    lockBadge->toFront (false);
    checkShowButton->toFront (false);
}

void SetPlayer::lookAndFeelChanged()
{
    colour = lighterColour;
    repaint();
}

void SetPlayer::visibilityChanged()
{
    // Acts only on becoming visible and with an editor to take over.
    if (! isVisible() || songLoadTarget == nullptr)
        return;

    if (auto* container = songLoadTarget->getContainer())
    {
        container->setVisible (true);
        // addAndMakeVisible takes the container from its previous parent into the right-hand
        // panel, then the editor is switched to player mode and the panel relaid out.
        vertPanel->addAndMakeVisible (container);
        songLoadTarget->setPlayerMode (true);
        vertPanel->resized();
    }
}
