/*
 * Shows the result of a pre-show check in an always-on-top window that never takes the keyboard.
 * ShowCheckReport turns the problem list into a headline and a plain-text report grouped by song.
 * Content holds the headline, the report and two buttons. "Check again" calls the Rerun function
 * given to the window and displays its new list, and Close only hides the window, so the same
 * window is shown again by show.
 */
#include "show/ShowCheckWindow.h"

#include "ui/ColourScheme.h"

juce::String ShowCheckReport::headline (const std::vector<ShowProblem>& problems)
{
    if (problems.empty())
        return "All is well: nothing was found that would go wrong in this show.";
    return problems.size() == 1 ? juce::String ("1 problem found: fix it before the show.")
                                : juce::String ((int) problems.size()) + " problems found: fix them before the show.";
}

juce::String ShowCheckReport::text (const std::vector<ShowProblem>& problems)
{
    juce::String report;
    // Starts as a value no heading can equal: headings are either "The whole show" or a label
    // beginning with the song's number. The first problem therefore always prints its heading.
    juce::String lastSong = "\x01";
    for (const auto& problem : problems)
    {
        const auto heading = problem.position > 0 ? problem.song : juce::String ("The whole show");
        // A heading is printed only when it changes from the previous problem. Because
        // ShowCheck::run returns each song's problems together, every song appears once, with its
        // problems as indented lines beneath it.
        if (heading != lastSong)
        {
            if (report.isNotEmpty())
                report << "\n";
            report << heading << "\n";
            lastSong = heading;
        }
        report << "  - " << problem.problem << ".\n"
               << "    What to do: " << problem.advice << ".\n";
    }
    return report;
}

//==============================================================================
class ShowCheckWindow::Content final : public juce::Component
{
public:
    explicit Content (Rerun r) : rerun (std::move (r))
    {
        headline.setFont (juce::Font ("Arial", 20.0f, juce::Font::bold));
        addAndMakeVisible (headline);

        report.setMultiLine (true);
        report.setReadOnly (true);
        report.setScrollbarsShown (true);
        report.setCaretVisible (false);
        report.setFont (juce::Font ("Arial", 16.0f, juce::Font::plain));
        addAndMakeVisible (report);

        again.onClick = [this]
        {
            // An empty Rerun leaves the button without effect.
            if (rerun != nullptr)
                show (rerun());
        };
        addAndMakeVisible (again);
        close.onClick = [this]
        {
            // Goes through the window's handler, so Close and the title bar's close button both
            // only hide the window.
            if (auto* window = findParentComponentOfClass<ShowCheckWindow>())
                window->closeButtonPressed();
        };
        addAndMakeVisible (close);
        // The keyboard stays with the main window (its transport keys).
        for (juce::Component* c : { static_cast<juce::Component*> (&report), static_cast<juce::Component*> (&again),
                                    static_cast<juce::Component*> (&close) })
        {
            c->setWantsKeyboardFocus (false);
            c->setMouseClickGrabsKeyboardFocus (false);
        }
        setSize (640, 420);
    }

    void show (const std::vector<ShowProblem>& problems)
    {
        const bool allWell = problems.empty();
        headline.setText (ShowCheckReport::headline (problems), juce::dontSendNotification);
        headline.setColour (juce::Label::backgroundColourId,
                            allWell ? juce::Colour (0xff1e7b34) : juce::Colour (0xffb3261e));
        headline.setColour (juce::Label::textColourId, juce::Colours::white);
        report.setText (allWell ? juce::String ("Every track can be read, every cue's preset and every memo's MIDI "
                                                "output is there, and the audio device, the lights' link and the "
                                                "disk are ready.")
                                : ShowCheckReport::text (problems),
                        false);
        report.setColour (juce::TextEditor::backgroundColourId, darkestColour);
        report.setColour (juce::TextEditor::textColourId, textColour);
    }

    void paint (juce::Graphics& g) override { g.fillAll (lighterColour); }

    void resized() override
    {
        auto area = getLocalBounds().reduced (10);
        headline.setBounds (area.removeFromTop (40));
        area.removeFromTop (8);
        // Space is taken from the edges in order: headline at the top, then the button row at the
        // bottom with Close rightmost. The report gets what remains.
        auto buttons = area.removeFromBottom (30);
        close.setBounds (buttons.removeFromRight (100));
        buttons.removeFromRight (10);
        again.setBounds (buttons.removeFromRight (120));
        area.removeFromBottom (8);
        report.setBounds (area);
    }

    juce::Label headline;
    juce::TextEditor report;
    juce::TextButton again { "Check again" }, close { "Close" };
    Rerun rerun;
};

ShowCheckWindow::ShowCheckWindow (const juce::String& showName, Rerun rerun)
    : juce::DocumentWindow ("Check show: " + showName, juce::Colours::lightgrey, juce::DocumentWindow::closeButton)
{
    // The raw pointer is kept for show and the getters, while setContentOwned makes the window
    // delete the content.
    content = new Content (std::move (rerun));
    setContentOwned (content, true);
    setUsingNativeTitleBar (true);
    setResizable (true, false);
    setResizeLimits (400, 250, 4000, 4000);
    setAlwaysOnTop (true);
    setWantsKeyboardFocus (false);
}

int ShowCheckWindow::getDesktopWindowStyleFlags() const
{
    // Adds the peer flag so that key presses go past this window, keeping the main window's
    // transport keys working while it is in front.
    return juce::DocumentWindow::getDesktopWindowStyleFlags() | juce::ComponentPeer::windowIgnoresKeyPresses;
}

ShowCheckWindow::~ShowCheckWindow() = default;

void ShowCheckWindow::show (const std::vector<ShowProblem>& problems)
{
    content->show (problems);
    // Centring happens only when the window is hidden, so a rerun while it is open keeps the place
    // the user moved it to.
    if (! isVisible())
    {
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }
    // Passing false brings the window forward without taking keyboard focus.
    toFront (false);
}

void ShowCheckWindow::closeButtonPressed()
{
    // The window is hidden, not destroyed, so its owner can show it again with new results.
    setVisible (false);
}

juce::String ShowCheckWindow::getHeadline() const
{
    return content->headline.getText();
}

juce::String ShowCheckWindow::getReport() const
{
    return content->report.getText();
}
