#pragma once

#include "audio/Timecode.h"
#include "editor/MemoDisplay.h"
#include "show/HealthLights.h"
#include "show/SetTimeline.h"
#include "ui/FontFallback.h"
#include "ui/PerformanceLock.h"
#include "ui/Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

//==============================================================================
/** The show timeline above a toolbar of transport buttons. */
class SetTimelineHolder final : public juce::Component, public juce::Button::Listener, public juce::ChangeListener
{
public:
    SetTimelineHolder();
    ~SetTimelineHolder() override;

    void resized() override;
    void buttonClicked (juce::Button* button) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    std::unique_ptr<SetTimeline> timeline;
    std::unique_ptr<VovirToolbar> toolbar;
    VovirButton* playButton = nullptr;
    VovirButton* previousButton = nullptr;
    VovirButton* nextButton = nullptr;
    VovirButton* gridButton = nullptr;
    VovirButton* colourButton = nullptr;

private:
    FilePlayerProcessor* listenedPlayer = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetTimelineHolder)
};

//==============================================================================
/** Summary of the show, the memo text in a large font, a clock and a faint loop
    symbol while the current song loops. The waveform editor's playback timer
    writes memos to it through `playerMemoDisplay`. */
class SetMemoPanel final : public ColouredBox, public juce::Timer, public MemoDisplay
{
public:
    /** The timeline gives the summary its song count, length and position. */
    explicit SetMemoPanel (SetTimeline* showTimeline);
    ~SetMemoPanel() override;

    void setSet (int newSetId);
    void updateSummaryLbl();
    void setMemoLbl (const juce::String& text) override;

    /** The summary's three lines for a show at that time of day (seconds since midnight). */
    static juce::String summaryText (const juce::String& name, int numSongs, double totalLength, double showPosition,
                                     double secondsSinceMidnight);
    /** "%d:%02d:%02d" of whole hours, minutes and seconds. */
    static juce::String hoursMinutesSeconds (double seconds);
    static double secondsSinceMidnight (const juce::Time& time);
    /** The timecode label's text: the label heard now, or dashes while nothing plays. */
    static juce::String timecodeText (const std::optional<Timecode>& heard, bool dropFrame);
    /** Shows or hides the timecode and sets its text from the program's timecode output. */
    void updateTimecode();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void timerCallback() override;

    int setId = -1;
    juce::String showName;
    juce::Label summaryLabel, clockLabel;
    /** The running timecode, left of the clock, shown only while timecode is on. */
    juce::Label timecodeLabel;
    fontfallback::FallbackLabel memoLabel; // lyrics may mix scripts
    juce::String memoText;
    std::unique_ptr<juce::Drawable> loopIcon;
    juce::Rectangle<float> loopIconBounds;
    bool showingLoop = false;
    int largeFontHeight = 0, clockFontHeight = 0;

    // Health at a glance, at the panel's top right.
    std::unique_ptr<HealthMonitor> health;
    std::unique_ptr<HealthLights> healthLights;

    /** Back to the 200 ms ticks at once (play started). Standing still the panel
        ticks once a second, just after the clock's second turns. */
    void wakeTicks();

private:
    SetTimeline* timeline;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetMemoPanel)
};

//==============================================================================
/** The memo panel above the waveform editor's container, with a resizer bar
    between them while the container sits here. */
class SetVertPanel final : public ColouredBox
{
public:
    explicit SetVertPanel (SetTimeline* showTimeline);
    ~SetVertPanel() override;

    void resized() override;
    void lookAndFeelChanged() override;

    std::unique_ptr<SetMemoPanel> memoPanel;
    SetTimeline* timeline;
    juce::StretchableLayoutManager layout;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetVertPanel)
};

//==============================================================================
/** The show player: the show timeline with its transport buttons on the left,
    the memo panel and the waveform editor on the right. */
class SetPlayer final : public ColouredBox
{
public:
    SetPlayer();
    ~SetPlayer() override;

    /** The show loaded in the timeline, −1 for none. */
    int getCurrentSetId() const noexcept { return timeline->getSetId(); }
    void setMemoLbl (const juce::String& text);

    void resized() override;
    void lookAndFeelChanged() override;
    void visibilityChanged() override;

    juce::StretchableLayoutManager layout;
    std::unique_ptr<SetTimelineHolder> holder;
    SetTimeline* timeline = nullptr;
    std::unique_ptr<juce::StretchableLayoutResizerBar> resizerBar;
    std::unique_ptr<SetVertPanel> vertPanel;

    // The performance lock's state and the pre-show check, at the top right of
    // the memo panel, where the performer looks.
    std::unique_ptr<PerformanceLockBadge> lockBadge;
    std::unique_ptr<juce::TextButton> checkShowButton;
    /** Runs the pre-show check of the loaded show (the main window sets it). */
    std::function<void()> onCheckShow;
    /** What the last check found: the button turns red and counts the problems
        (a window over the show player at its load would hide the stage). */
    void setCheckFindings (int numProblems);

private:
    void placeLockAndCheck();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SetPlayer)
};

/** The show player, or null while there is none. */
extern SetPlayer* setPlayer;
