/*
 * Shows a set's running order as a vertical timeline, with a time ruler on the left, one box per
 * song whose height follows its trimmed duration, and an overview strip on the right; a grid
 * layout replaces this when the set is a grid. loadSet rebuilds the boxes from the database
 * through refreshFromDb, preloads and reports track problems, then loads a song through the
 * sequencer. The sequencer holds raw pointers from songList into the boxes that songs owns, so it
 * is emptied or reordered before any box is destroyed. Player events from the change listener move
 * the playhead and the view, while a timer animates zooms and each box blinks its own loop icon.
 * Edits such as moving, recolouring, deleting and adding songs are written back to the database.
 */
#include "show/SetTimeline.h"

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/Timecode.h"
#include "audio/TimecodeOutput.h"
#include "data/DbModels.h"
#include "show/SetPlayer.h"
#include "show/ShowLinks.h"
#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"
#include "ui/UserDialogs.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double maxInitialView = 1800.0; // a long show opens on its first 30 minutes
// Each zoom tick halves the distance left to the target view.
constexpr int zoomTimerMs = 50;
// The loop icon of a playing box toggles at this period.
constexpr int blinkTimerMs = 200;
// Dash pattern of 9 pixels drawn and 1 skipped, used for the drop marker and the playhead line.
const float dropDashes[] = { 9.0f, 1.0f };

// Hours are not wrapped: 3725 gives "1:02:05" and 90000 gives "25:00:00".
juce::String showTimeText (int seconds)
{
    return juce::String::formatted ("%d:%02d:%02d", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

/** The three icons every song box draws, made once and released at shutdown. */
class LightshowIcons final : public juce::DeletedAtShutdown
{
public:
    // Each icon is loaded once from the embedded images, for all boxes to share.
    LightshowIcons()
    {
        LightshowObj::loadIcon (autoplayImage, "next_48.png");
        LightshowObj::loadIcon (waitImage, "pause_48x.png");
        LightshowObj::loadIcon (loopImage, "refresh_48.png");
    }
    // Clearing the instance lets a later getInstance build a new object instead of returning the
    // deleted one.
    ~LightshowIcons() override { clearSingletonInstance(); }

    std::unique_ptr<juce::Drawable> autoplayImage, waitImage, loopImage;

    JUCE_DECLARE_SINGLETON_SINGLETHREADED_MINIMAL (LightshowIcons)
};

JUCE_IMPLEMENT_SINGLETON (LightshowIcons)
} // namespace

//==============================================================================
SetTimeRuler::SetTimeRuler()
{
    // Clicks fall through to SetTimeline, which handles all mouse input over the timeline.
    setInterceptsMouseClicks (false, false);
}

void SetTimeRuler::setRange (double start, double end)
{
    // Ticks call this often with an unchanged view, so the ruler repaints only when its range
    // really moves.
    if (start != rangeStart || end != rangeEnd)
    {
        rangeStart = start;
        rangeEnd = end;
        repaint();
    }
}

// f is the number of seconds covered by 75 pixels. For example, a 600-second view on a 750-pixel
// ruler gives f = 60, which is not above 60, so labels come every 30 s and ticks every 10 s. A
// height of zero forces the coarsest steps.
void SetTimeRuler::stepsFor (double rangeLength, int height, int& labelStep, int& tickStep)
{
    const double f = height > 0 ? 75.0 * rangeLength / height : 1.0e9;
    if (f > 600.0)
        labelStep = 600, tickStep = 300;
    else if (f > 300.0)
        labelStep = 300, tickStep = 60;
    else if (f > 60.0)
        labelStep = 60, tickStep = 30;
    else if (f > 30.0)
        labelStep = 30, tickStep = 10;
    else if (f > 10.0)
        labelStep = 10, tickStep = 5;
    else
        labelStep = 5, tickStep = 1;
}

void SetTimeRuler::paint (juce::Graphics& g)
{
    g.fillAll (darkestColour);

    const double length = rangeEnd - rangeStart;
    const int h = getHeight();
    const int w = getWidth();
    // An empty range or zero height draws only the background, which also keeps pixelsPerSecond
    // finite.
    if (length <= 0.0 || h <= 0)
        return;

    int labelStep = 0, tickStep = 0;
    stepsFor (length, h, labelStep, tickStep);
    const double pixelsPerSecond = h / length;

    g.setColour (textColour.withAlpha ((juce::uint8) 0xbf));
    // Starts at the first multiple of tickStep at or after rangeStart; for a start of 125 and a
    // step of 10 that is 130. Each tick is an 8-pixel line at the right edge.
    for (auto t = (long long) std::ceil (rangeStart / tickStep) * tickStep; t <= rangeEnd; t += tickStep)
    {
        const auto y = (float) ((t - rangeStart) * pixelsPerSecond);
        g.drawLine ((float) (w - 8), y, (float) w, y, 1.0f);
    }

    g.setFont (raFont (smallFontSz));
    // The first label lies strictly after rangeStart (a start of 120 with 30-second labels gives
    // 150), so no label is centred on the top edge.
    auto first = (long long) std::floor (rangeStart / labelStep) * labelStep + labelStep;
    for (auto t = first; t <= rangeEnd; t += labelStep)
    {
        const int y = (int) ((t - rangeStart) * pixelsPerSecond);
        // The 20-pixel text box is centred vertically on its tick.
        g.drawText (showTimeText ((int) t), 2, y - 10, w - 8, 20, juce::Justification::centredLeft, false);
    }
}

//==============================================================================
StopConfirm::StopConfirm (juce::String text) : ColouredBox ("StopConfirm", mainColour)
{
    label.setText (text, juce::dontSendNotification);
    label.setFont (raFont (largeFontSz));
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, textColour);
    addAndMakeVisible (label);
}

StopConfirm::~StopConfirm() = default;

void StopConfirm::paint (juce::Graphics& g)
{
    ColouredBox::paint (g);
    // A 1-pixel bevel: light on the top and left edges, dark on the others.
    const int w = getWidth(), h = getHeight();
    g.setColour (juce::Colours::white);
    g.drawHorizontalLine (0, 0.0f, (float) w);
    g.drawVerticalLine (0, 0.0f, (float) h);
    g.setColour (juce::Colours::black);
    g.drawHorizontalLine (h - 1, 0.0f, (float) w);
    g.drawVerticalLine (w - 1, 0.0f, (float) h);
}

void StopConfirm::resized()
{
    // The label is inset 10 pixels so that it stays clear of the bevel.
    label.setBounds (getLocalBounds().reduced (10));
}

//==============================================================================
LightshowObj::LightshowObj()
{
    // SetTimeline does its own hit-testing over the boxes through songIndexAt, so a box takes no
    // clicks.
    setInterceptsMouseClicks (false, false);
    // Creates the shared icons on first use, so paint can dereference the instance.
    LightshowIcons::getInstance();
    // Cached so that paint can decide whether two lines of text fit.
    titleFontHeight = raFont (defFontSz).getHeight();
}

LightshowObj::~LightshowObj()
{
    // Stops the blink timer before the box goes away.
    stopTimer();
}

void LightshowObj::loadIcon (std::unique_ptr<juce::Drawable>& icon, juce::String name)
{
    // Embedded resource names use underscores where file names have dots.
    icon = EmbeddedImages::getDrawable (name.replaceCharacter ('.', '_'));
}

// Only PlayOrder and Colour are written here. playOrder is cast to int, so callers first renumber
// the songs to whole positions (saveAllToDb does this).
void LightshowObj::saveToDb()
{
    SetElementModel row (elementId);
    row.setIntField ("PlayOrder", (int) playOrder);
    row.setIntField ("Colour", colour);
}

void LightshowObj::timerCallback()
{
    // Only the loop icon of a playing song marked to loop can blink; otherwise the
    // timer rests until the song plays again (SetTimeline's tick starts it).
    if (! (playing && loop && filePlayer != nullptr && filePlayer->isPlaying()))
    {
        stopTimer();
        return;
    }
    // The flag flips on every tick, but the box is repainted only while the player's looping flag
    // is off, which is the only state in which paint reads blink.
    blink = ! blink;
    // It blinks while the loop is switched off.
    if (! filePlayer->looping.load())
        repaint();
}

void LightshowObj::paint (juce::Graphics& g)
{
    // A box under 3 pixels tall would leave no room to draw, since 2 pixels are kept as a gap.
    if (getHeight() < 3)
        return;

    const int w = getWidth();
    // The bottom 2 pixels stay empty, so consecutive songs are visibly separated.
    const int h = getHeight() - 2;

    juce::Colour fill = complementColour;
    // Colours 1 to 4 pick the scheme's named colours; 0 or any other value keeps complementColour.
    // cycleSelectedColour steps through 0 to 4.
    switch (colour)
    {
        case 1:
            fill = colourOne;
            break;
        case 2:
            fill = colourTwo;
            break;
        case 3:
            fill = colourThree;
            break;
        case 4:
            fill = colourFour;
            break;
        default:
            break;
    }

    const juce::Rectangle<float> area (1.0f, 1.0f, (float) (w - 2), (float) (h - 2));
    // A selected box is opaque and outlined, while other boxes are filled at alpha 0xb2 with no
    // outline.
    if (selected)
    {
        g.setColour (fill);
        g.fillRoundedRectangle (area, 3.0f);
        g.setColour (textColour);
        g.drawRoundedRectangle (area, 3.0f, 1.0f);
    }
    else
    {
        g.setColour (fill.withAlpha ((juce::uint8) 0xb2));
        g.fillRoundedRectangle (area, 3.0f);
    }

    // A song whose backing or click track will not play is marked like a missing file.
    const bool marked = ! fileExists || ! backingReadable || clickProblem.isNotEmpty();
    g.setColour (marked ? juce::Colours::red : textColour);

    // The folder and title take one half each when the box is taller than two title lines plus 2
    // pixels; otherwise the title alone is fitted into up to two small lines.
    if (! gridMode && h > 2.0f * titleFontHeight + 2.0f)
    {
        g.setFont (raFont (defFontSz));
        g.drawText (folder, 8, 0, w - 16, h / 2 - 1, juce::Justification::centredBottom, true);
        g.drawText (title, 8, h / 2, w - 16, h / 2 + 1, juce::Justification::centredTop, true);
    }
    else
    {
        g.setFont (raFont (smallFontSz));
        g.drawFittedText (title, 8, 0, w - 16, h, juce::Justification::centred, 2);
    }

    // Icons appear only in timeline mode, where boxes are tall enough to hold them.
    if (! gridMode)
    {
        auto& icons = *LightshowIcons::getInstance();
        // Each icon sits on a 24-pixel rounded backdrop; a null drawable leaves just the backdrop.
        auto drawIcon = [&g] (juce::Drawable* icon, int x, int y, float opacity)
        {
            g.setColour (mainColour);
            g.fillRoundedRectangle ((float) x, (float) y, 24.0f, 24.0f, 4.0f);
            if (icon != nullptr)
                icon->drawWithin (g, { (float) x, (float) y, 24.0f, 24.0f }, juce::RectanglePlacement::centred,
                                  opacity);
        };

        // Bottom left: the autoplay icon when the song starts by itself, the wait icon when it
        // does not.
        drawIcon (autoStart ? icons.autoplayImage.get() : icons.waitImage.get(), 4, h - 28, 1.0f);

        // Loop icon at bottom right: full opacity when loop is set, dim when it is not. While the
        // song plays with looping off in the player, the icon alternates between the two by blink.
        float loopOpacity = loop ? 1.0f : 0.15f;
        if (playing && loop && filePlayer != nullptr && ! filePlayer->looping.load())
            loopOpacity = blink ? 1.0f : 0.15f;
        drawIcon (icons.loopImage.get(), w - 28, h - 28, loopOpacity);
    }

    // The playhead sits at the played fraction of the box; 60 s into a 240-second song in a
    // 200-pixel box draws it at y = 50.
    if (playing && duration > 0.0)
    {
        const auto y = (float) (h * position / duration);
        g.setColour (juce::Colours::yellow);
        g.drawDashedLine ({ 0.0f, y, (float) w, y }, dropDashes, 2, 3.0f);
    }
}

//==============================================================================
SetTimeline::SetTimeline() : ColouredBox ("SetTimeline", darkestColour)
{
    // Wide enough for the widest time label plus 6 pixels of margin.
    rulerWidth = (int) std::ceil (raFont (smallFontSz).getStringWidthFloat ("88:88:88")) + 6;

    ruler = std::make_unique<SetTimeRuler>();
    // A placeholder range, in use until refreshFromDb sets the real view.
    ruler->setRange (0.0, 600.0);
    addAndMakeVisible (ruler.get());

    if (auto* settings = userSettings())
        autoZoom = settings->getBoolValue ("autoZoom", false);

    // Replaceable hook used by addTracks to show its menu; this default shows the menu and returns
    // the chosen item id.
    runPopupMenu = [] (juce::PopupMenu& menu) { return menu.show(); };

    // A load the sequencer decides on itself (the song after one that ended, the
    // song that waited for a stop) also updates the boxes and may ask to locate a
    // missing track, so it goes through loadSong() here.
    sequencer.loadChosen = [this] (int index, bool force, bool playNow, bool loop)
    { loadSong ((unsigned) index, force, playNow, loop); };
    // Before a song loads, the load target is cleared by loading light show -1.
    sequencer.onSongLoading = [] (int)
    {
        if (songLoadTarget != nullptr)
            songLoadTarget->loadLightShow (-1, false);
    };
    sequencer.onSongLoaded = [this] (int index) { showLoadedSong (index); };

    // The component listens to its own keys and must take keyboard focus to receive them.
    setWantsKeyboardFocus (true);
    addKeyListener (this);
    if (filePlayer != nullptr)
    {
        // Remembers which player got this listener, so the destructor can tell whether that same
        // player still exists.
        listenedPlayer = filePlayer;
        filePlayer->addChangeListener (this);
    }
}

SetTimeline::~SetTimeline()
{
    // Teardown order matters: animations stop before the boxes go, and the sequencer drops its raw
    // song pointers before the songs vector frees the boxes.
    stopTimer();
    // A player clears its global when it goes, so only a living one is told.
    if (listenedPlayer != nullptr && listenedPlayer == filePlayer)
        filePlayer->removeChangeListener (this);
    removeKeyListener (this);
    animator.cancelAllAnimations (false);
    sequencer.setSongs ({});
    songs.clear();
    ruler.reset();
}

//==============================================================================
void SetTimeline::readSong (LightshowObj& box, int elementId)
{
    // Fills a box from three rows: the set element, its light show, and that light show's audio
    // file.
    SetElementModel element (elementId);
    box.elementId = elementId;
    box.lightShowId = element.getIntField ("LightShowID");
    // The current schema keeps no Note column in SetElements, so a song's note stays empty.
    box.note = {};

    LightShowModel lightShow (box.lightShowId);
    box.lightShowName = lightShow.getStringField ("Name");
    box.audioFileId = lightShow.getIntField ("AudioFileID");
    box.trimStart = lightShow.getFloatField ("TrimStart");
    box.trimEnd = lightShow.getFloatField ("TrimEnd");

    AudioFileModel track (box.audioFileId);
    box.title = track.getStringField ("Name");
    // Any light show other than the one named "Default lightshow" is added to the title, so two
    // versions of a track can be told apart.
    if (box.lightShowName != "Default lightshow")
        box.title << " (" << box.lightShowName << ")";
    box.folder = track.getFolder();
    box.audioPath = track.getFullPath();
    box.fileExists = track.fileExists();

    const int clickId = track.getClickTrackID();
    // The click path stays empty when the track has no click track id above 0.
    box.clickPath = clickId > 0 ? AudioFileModel (clickId).getFullPath() : juce::String();

    double length = track.getFloatField ("LengthSecs");
    // A stored length of 0 means unknown, so the length is worked out from the file.
    if (length == 0.0)
        length = track.calcLengthSecs();
    // Trims longer than the track leave an empty song, not a negative one.
    box.duration = std::max (0.0, length - box.trimStart - box.trimEnd);

    box.timecodeHour = element.getTimecodeHour();
    box.autoStart = element.getIntField ("AutoStart") == 1;
    box.loop = element.getIntField ("Loop") == 1;
    // Kept as a float so that moveSong can place a song at a half position between two others.
    box.playOrder = element.getFloatField ("PlayOrder");
    box.colour = element.getIntField ("Colour");
    box.position = 0.0;
}

void SetTimeline::refreshFromDb (bool resetView)
{
    // Animations and the sequencer's pointers are let go before the boxes are destroyed.
    animator.cancelAllAnimations (false);
    sequencer.setSongs ({});
    songs.clear();

    // With no set loaded, the view is laid out empty, and paint shows the "no show loaded" text.
    if (setId == -1)
    {
        doRedraw (false);
        repaint();
        return;
    }

    SetModel set (setId);
    // A set Type of 1 means grid layout. With a button, the state goes through its toggle with
    // notification so its listeners see the change; without one, gridMode is set directly.
    const bool grid = set.getIntField ("Type") == 1;
    if (gridButton != nullptr)
        gridButton->setToggleState (grid, juce::sendNotification);
    else
        gridMode = grid;

    // Boxes follow the order in which getSetElements returns the elements.
    for (auto& element : set.getSetElements())
    {
        auto box = std::make_unique<LightshowObj>();
        box->setId = setId;
        readSong (*box, element.id);
        box->gridMode = gridMode;
        addAndMakeVisible (box.get());
        songs.push_back (std::move (box));
    }
    // The sequencer gets non-owning pointers; songs keeps ownership.
    sequencer.setSongs (songList());

    // The player keeps its song across a rebuild; so does its box.
    if (const int current = getCurrentIndex(); current >= 0 && current < (int) songs.size())
        songs[(size_t) current]->current = true;

    // An empty show, or one whose songs all last 0 s, counts as 30 seconds, so the scales in
    // doRedraw, paint and updateOverviewBand stay finite.
    totalLength = 0.0;
    for (auto& song : songs)
        totalLength += song->duration;
    if (songs.empty() || totalLength <= 0.0)
        totalLength = 30.0;

    // The view resets when asked, or when the whole show is shorter than 30 minutes; otherwise, a
    // rebuild of a long show keeps the view as it was.
    if (resetView || totalLength < maxInitialView)
        setView (0.0, std::min (totalLength, maxInitialView));

    sequencer.applyTrackChecks();
    updateSelectionRange();
    ruler->setRange (viewStart, viewEnd);
    doRedraw (false);
    repaint();
}

std::vector<ShowSong*> SetTimeline::songList() const
{
    std::vector<ShowSong*> list;
    list.reserve (songs.size());
    for (auto& song : songs)
        list.push_back (song.get());
    return list;
}

void SetTimeline::preloadTracks()
{
    sequencer.preload();
}

void SetTimeline::reportTrackProblems()
{
    juce::StringArray lines;
    // reportedProblems lasts across calls and is cleared only when another set is loaded, so each
    // message appears once per set.
    auto add = [this, &lines] (const juce::String& line)
    {
        if (! reportedProblems.contains (line))
        {
            reportedProblems.add (line);
            lines.add (line);
        }
    };

    for (auto& song : songs)
    {
        const auto name = "\"" + song->folder + " - " + song->title + "\"";
        const auto backingName = juce::File (song->audioPath).getFileName();
        // A missing backing track is marked and offered to be located when its song is loaded.
        if (song->fileExists && ! song->backingReadable)
            add (name + ": the backing track \"" + backingName
                 + "\" cannot be read (it is damaged or not an audio file). The song is skipped.");

        if (song->clickProblem.isNotEmpty())
            add (name + ": the click track \"" + juce::File (song->clickPath).getFileName() + "\" is "
                 + song->clickProblem + ". The backing track plays without it.");
    }

    // Every new message goes into a single warning, with messages separated by blank lines;
    // nothing is shown when all were reported before.
    if (! lines.isEmpty())
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "Some songs will not play as they should",
                                      lines.joinIntoString ("\n\n"));
}

void SetTimeline::loadSet (int newSetId, bool keepView)
{
    bool remembered = false;
    int rememberedIndex = -1;
    double rememberedStart = 0.0, rememberedEnd = 0.0;
    // The view is kept only when it is not empty. It is cut to whole seconds, and the current song
    // index is kept as well.
    if (keepView && viewEnd > viewStart)
    {
        remembered = true;
        rememberedIndex = getCurrentIndex();
        rememberedStart = std::trunc (viewStart);
        rememberedEnd = std::trunc (viewEnd);
    }

    // Reloading the same set keeps the list of reported problems, so its warnings are not
    // repeated.
    if (newSetId != setId)
        reportedProblems.clear();
    setId = newSetId;
    // Songs pending from the old set are dropped before the rebuild; the problem report comes
    // after preloading.
    sequencer.clearPending();
    refreshFromDb (true);
    preloadTracks();
    reportTrackProblems();

    if (! songs.empty())
    {
        // Starts from the remembered current song, or from 0 when there is none or it is out of
        // range.
        int index = remembered && rememberedIndex != -1 ? rememberedIndex : 0;
        if (index < 0 || index >= (int) songs.size())
            index = 0;
        // Moves forward to a song the sequencer can load, or gives -1 when there is none; a forced
        // load follows, without playing.
        index = sequencer.loadableFrom (index, 1, true);
        if (index != -1)
        {
            loadSong ((unsigned) index, true, false, songs[(size_t) index]->loop);
            // loadSong may rebuild the boxes, so the index is checked again before use.
            if (index < (int) songs.size())
                songs[(size_t) index]->selected = true;
        }
        updateSelectionRange();
    }

    // The remembered view is put back after loadSong, which may have zoomed to the song.
    if (remembered && rememberedEnd > rememberedStart)
    {
        setView (rememberedStart, rememberedEnd);
        ruler->setRange (viewStart, viewEnd);
        doRedraw (false);
    }
    repaint();
}

void SetTimeline::loadSong (unsigned index, bool force, bool playNow, bool loop)
{
    // Precondition: index is below songs.size(). The sequencer decides first whether this load
    // happens at all.
    if (! sequencer.wouldLoad ((int) index, force))
        return;

    // All flags are cleared, so only the flags set below remain.
    for (auto& song : songs)
        song->selected = song->current = song->playing = false;

    // Changes made while the song loads reach the views once, when it is loaded.
    const RaDatabase::ScopedNotificationHold hold (*RaDatabase::getInstance());

    auto* box = songs[index].get();
    if (! box->fileExists)
    {
        AudioFileModel track (box->audioFileId);
        if (! track.checkFileExists())
        {
            // Not located: the show stays loaded with the song marked and
            // highlighted, so that Next goes on with the song after it.
            box->selected = true;
            // The flags were cleared above, so the sequencer's current song is marked current
            // again.
            if (const int current = getCurrentIndex(); current >= 0 && current < (int) songs.size())
                songs[(size_t) current]->current = true;
            updateSelectionRange();
            repaint();
            return;
        }

        // The file was found again: rebuild the boxes and preload the show
        // again, since its track could not be preloaded while it was missing.
        refreshFromDb (false);
        preloadTracks();
        // The rebuild may have left fewer songs than before.
        if (index >= songs.size())
            return;
        // refreshFromDb re-marks the sequencer's old current song, so the mark is cleared to leave
        // only the new one.
        for (auto& song : songs)
            song->current = false;
        // The rebuild destroyed the old boxes, so the box is fetched again.
        box = songs[index].get();
    }

    box->selected = box->current = true;
    updateSelectionRange();

    sequencer.makeCurrent ((int) index, playNow, loop);

    if (autoZoom)
        zoomToSong ((int) index);

    // The playhead moves to the start of the song; ticks then add the song's position.
    showPosition = songStart ((int) index);
    repaint();
}

void SetTimeline::showLoadedSong (int index)
{
    // The index comes from the sequencer and is taken as valid.
    auto& box = *songs[(size_t) index];
    if (setPlayer != nullptr)
        setPlayer->setMemoLbl (box.folder + "\n" + box.title);

    if (songLoadTarget != nullptr)
    {
        // The audio file is loaded before its light show.
        songLoadTarget->loadAudioFile (box.audioFileId);
        songLoadTarget->loadLightShow (box.lightShowId, false);
    }
}

//==============================================================================
double SetTimeline::songStart (int index) const
{
    // Sums the durations before index. With songs of 180, 240 and 200 s, index 2 starts at 420; an
    // index past the end gives the whole show's length.
    double start = 0.0;
    for (int i = 0; i < index && i < (int) songs.size(); ++i)
        start += songs[(size_t) i]->duration;
    return start;
}

void SetTimeline::setView (double start, double end)
{
    viewStart = start;
    viewEnd = end;
    // viewLength must follow every change to the view, since scrolling and the overview band read
    // it.
    viewLength = viewEnd - viewStart;
}

void SetTimeline::zoomToSong (int index)
{
    if (index < 0 || index >= (int) songs.size())
        return;

    const double s = songStart (index);
    const double d = songs[(size_t) index]->duration;
    // The window starts two song lengths before the song and spans five, so the song fills its
    // middle fifth. For s = 600 and d = 200 that gives 200 to 1200. Near either end the window is
    // clamped and shrinks.
    zoomTargetStart = std::max (0.0, s - 2.0 * d);
    zoomTargetEnd = std::min (zoomTargetStart + 5.0 * d, totalLength);
    zooming = true;
    startTimer (zoomTimerMs);
}

void SetTimeline::timerCallback()
{
    // Runs only while a zoom moves (zoomToSong starts it).
    if (! zooming || gridMode)
    {
        stopTimer();
        return;
    }

    // Each 50 ms tick closes half of the remaining gap; a 10-second gap falls below 0.01 s after
    // 10 ticks, at which point the view snaps to the target and the zoom ends.
    viewStart += (zoomTargetStart - viewStart) / 2.0;
    viewEnd += (zoomTargetEnd - viewEnd) / 2.0;
    if (std::abs (zoomTargetStart - viewStart) < 0.01 && std::abs (zoomTargetEnd - viewEnd) < 0.01)
    {
        viewStart = zoomTargetStart;
        viewEnd = zoomTargetEnd;
        zooming = false;
    }
    viewLength = viewEnd - viewStart;
    ruler->setRange (viewStart, viewEnd);
    doRedraw (false);
    repaint();
}

void SetTimeline::updateSelectionRange()
{
    // Both stay at -1 when no song is selected.
    firstSelected = lastSelected = -1;
    for (int i = 0; i < (int) songs.size(); ++i)
    {
        if (songs[(size_t) i]->selected)
        {
            if (firstSelected == -1)
                firstSelected = i;
            lastSelected = i;
        }
    }
}

bool SetTimeline::hasSelection() const
{
    return std::any_of (songs.begin(), songs.end(), [] (auto& s) { return s->selected; });
}

//==============================================================================
void SetTimeline::requestSong (int index, bool playNow)
{
    sequencer.requestSong (index, playNow);
}

void SetTimeline::highlightNextSong (bool activate, bool playNow)
{
    if (songs.empty())
        return;

    const int last = (int) songs.size() - 1;
    // The search stops before the last song, so a selection there stays; each earlier selection is
    // cleared, and the target becomes one past the last of them. With songs 1 and 3 selected the
    // target is 4; with none selected it is the last song.
    int target = last;
    for (int i = 0; i < last; ++i)
    {
        if (songs[(size_t) i]->selected)
        {
            songs[(size_t) i]->selected = false;
            target = i + 1;
        }
    }
    // Songs that cannot be loaded are passed over.
    if (auto loadable = sequencer.loadableFrom (target, 1, false); loadable != -1)
        target = loadable;
    songs[(size_t) target]->selected = true;
    updateSelectionRange();

    if (autoZoom)
    {
        zoomToSong (target);
    }
    else
    {
        // Scrolls just far enough for the song's end to show, keeping the same view length.
        const double end = songStart (target) + songs[(size_t) target]->duration;
        if (end > viewEnd)
            setView (end - viewLength, end);
    }

    showHighlight (activate, playNow);
}

void SetTimeline::highlightPreviousSong (bool activate, bool playNow)
{
    if (songs.empty())
        return;

    // Mirrors highlightNextSong: song 0 keeps its selection, and the target is one before the
    // lowest selected song, or 0 when none is.
    int target = 0;
    for (int i = (int) songs.size() - 1; i > 0; --i)
    {
        if (songs[(size_t) i]->selected)
        {
            songs[(size_t) i]->selected = false;
            target = i - 1;
        }
    }
    if (auto loadable = sequencer.loadableFrom (target, -1, false); loadable != -1)
        target = loadable;
    songs[(size_t) target]->selected = true;
    updateSelectionRange();

    if (autoZoom)
    {
        zoomToSong (target);
    }
    else
    {
        // Scrolls just far enough for the song's start to show.
        const double start = songStart (target);
        if (start < viewStart)
            setView (start, start + viewLength);
    }

    showHighlight (activate, playNow);
}

void SetTimeline::showHighlight (bool activate, bool playNow)
{
    ruler->setRange (viewStart, viewEnd);
    doRedraw (false);
    repaint();

    if (! activate)
        return;

    // A highlighted song other than the current one is loaded once the current one has faded out.
    for (int i = 0; i < (int) songs.size(); ++i)
        if (songs[(size_t) i]->selected && i != getCurrentIndex() && canLoad (i))
            sequencer.fadeOutFor (i, playNow);
    // A load the sequencer has queued starts at once when nothing is playing.
    sequencer.loadPendingIfIdle();
}

void SetTimeline::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // Events are handled only from the current global player, and only while the set player is
    // visible.
    if (source != filePlayer || filePlayer == nullptr || setPlayer == nullptr || ! setPlayer->isVisible())
        return;

    switch (filePlayer->lastEvent)
    {
        case PlayerEvent::stopped:
            sequencer.playerStopped();
            break;

        case PlayerEvent::reachedEnd:
            sequencer.songEnded();
            break;

        case PlayerEvent::tick:
            if (const int currentIndex = getCurrentIndex(); currentIndex >= 0 && currentIndex < (int) songs.size())
            {
                auto& box = *songs[(size_t) currentIndex];
                // Output latency is subtracted so the playhead matches what is heard; the result
                // never goes below 0.
                box.position = std::max (0.0, filePlayer->getCurrentPosition() - filePlayer->outputLatency);
                box.playing = filePlayer->isPlaying();
                // The timer is started here; the box stops it itself once it is no longer needed.
                if (box.playing && box.loop && ! box.isTimerRunning())
                    box.startTimer (blinkTimerMs);
                box.repaint();
                showPosition = songStart (currentIndex) + box.position;
                // With auto zoom on, the zoom timer updates the ruler instead.
                if (! autoZoom)
                    ruler->setRange (viewStart, viewEnd);
                doRedraw (false);
            }
            break;

        case PlayerEvent::slowTick:
            // A full repaint runs paint, which calls followPlayback to scroll the view.
            repaint();
            break;

        default:
            break;
    }
}

//==============================================================================
void SetTimeline::sortAndRenumber()
{
    // A stable sort keeps songs with equal playOrder in their current order; the renumbering then
    // restores whole positions 0 to n-1.
    std::stable_sort (songs.begin(), songs.end(), [] (auto& a, auto& b) { return a->playOrder < b->playOrder; });

    for (int i = 0; i < (int) songs.size(); ++i)
        songs[(size_t) i]->playOrder = (float) i;
    // The current and pending songs follow their boxes.
    sequencer.reorderSongs (songList());
}

void SetTimeline::moveSong (int from, int to)
{
    if (from < 0 || from >= (int) songs.size() || to < 0 || to >= (int) songs.size() || from == to)
        return;

    // Renumbering first makes each playOrder equal its index.
    for (int i = 0; i < (int) songs.size(); ++i)
        songs[(size_t) i]->playOrder = (float) i;

    auto& box = *songs[(size_t) from];
    // Moving from 4 to 1 gives 0.5, which sorts between positions 0 and 1; moving from 1 to 3
    // gives 3.5, which lands at index 3 once the others shift up.
    box.playOrder = box.playOrder > (float) to ? (float) to - 0.5f : (float) to + 0.5f;
    sortAndRenumber();
}

bool SetTimeline::moveSelectedUp()
{
    // Nothing moves when the first song is selected, so a selected block keeps its shape.
    if (songs.empty() || songs.front()->selected)
        return false;

    bool any = false;
    // Going upward, each selected song moves after the ones above it have moved; selected songs 2
    // and 3 end at 1 and 2.
    for (int k = 1; k < (int) songs.size(); ++k)
    {
        if (songs[(size_t) k]->selected)
        {
            moveSong (k, k - 1);
            any = true;
            if (autoZoom)
                zoomToSong (k - 1);
        }
    }
    if (! any)
        return false;

    updateSelectionRange();
    doRedraw (true);
    saveAllToDb();
    return true;
}

bool SetTimeline::moveSelectedDown()
{
    if (songs.empty() || songs.back()->selected)
        return false;

    bool any = false;
    // Runs from the bottom up for the same reason as moveSelectedUp.
    for (int k = (int) songs.size() - 2; k >= 0; --k)
    {
        if (songs[(size_t) k]->selected)
        {
            moveSong (k, k + 1);
            any = true;
            if (autoZoom)
                zoomToSong (k + 1);
        }
    }
    if (! any)
        return false;

    updateSelectionRange();
    doRedraw (true);
    saveAllToDb();
    return true;
}

void SetTimeline::cycleSelectedColour()
{
    if (lastSelected < 0)
        updateSelectionRange();

    // The new colour follows the last selected song; for example 2 becomes 3, and 4 wraps to 0.
    // Every selected song takes it and is saved at once.
    int last = -1;
    for (int i = 0; i < (int) songs.size(); ++i)
        if (songs[(size_t) i]->selected)
            last = i;
    if (last == -1)
        return;

    const int c = songs[(size_t) last]->colour;
    const int next = c < 4 ? c + 1 : 0;
    for (auto& song : songs)
    {
        if (song->selected)
        {
            song->colour = next;
            song->saveToDb();
            song->repaint();
        }
    }
    doRedraw (false);
    repaint();
}

void SetTimeline::editTimecodeHour (int index)
{
    if (index < 0 || index >= (int) songs.size())
        return;
    auto& song = *songs[(size_t) index];
    // The default hour is that of the song's 1-based place in the show.
    const auto ownHour = timecode::songStartHour (index + 1, std::nullopt);
    const auto text = userDialogs().askForText (
        "Timecode start hour",
        "The hour at which this song's timecode starts, 0 to 23 (used while timecode counts each song's time). "
        "Leave it empty for the hour of its place in the show ("
            + juce::String (ownHour).paddedLeft ('0', 2) + ":00:00:00).",
        song.timecodeHour.has_value() ? juce::String (*song.timecodeHour) : juce::String(), this);
    // A cancelled dialog returns no value and changes nothing.
    if (! text.has_value())
        return;

    const auto typed = timecode::parseStartHour (*text);
    if (! typed.valid)
    {
        userDialogs().showMessageBox (
            juce::MessageBoxIconType::WarningIcon, "Timecode start hour",
            "\"" + text->trim()
                + "\" is not an hour. Type a whole number from 0 to 23, or "
                  "leave the field empty for the hour of the song's place in the show. The start "
                  "hour stays as it was.",
            "OK", this);
        return;
    }

    auto& db = *RaDatabase::getInstance();
    // The hour is written in its own transaction and then read back, so the box holds exactly what
    // was stored.
    RaDatabase::ScopedTransaction step (db, "Timecode Start Hour");
    SetElementModel element (song.elementId);
    element.setTimecodeHour (typed.hour);
    step.commit();
    song.timecodeHour = element.getTimecodeHour();

    // The song now playing takes its new hour at once.
    if (index == getCurrentIndex() && timecodeOutput != nullptr)
        timecodeOutput->setSong (index + 1, songStart (index), song.timecodeHour);
    repaint();
}

void SetTimeline::saveAllToDb()
{
    auto& db = *RaDatabase::getInstance();
    // Songs are renumbered by their list order before saving, and all rows are written in one
    // transaction.
    RaDatabase::ScopedTransaction step (db, "Set Edited");
    for (int i = 0; i < (int) songs.size(); ++i)
    {
        songs[(size_t) i]->playOrder = (float) i;
        songs[(size_t) i]->saveToDb();
    }
    step.commit();
}

void SetTimeline::deleteSetElement()
{
    if (! hasSelection())
        return;

    // Nothing is deleted unless the user confirms.
    if (! userDialogs().showOkCancelBox (juce::MessageBoxIconType::NoIcon, "Delete...",
                                         "Do you want to delete the selected songs from this show?", "Yes", "No"))
        return;

    auto& db = *RaDatabase::getInstance();
    RaDatabase::ScopedTransaction step (db, "Delete Songs From Set");

    for (auto& song : songs)
        if (song->selected)
            db.execDML (formatSql ("DELETE FROM SetElements WHERE SetElementID=%d", { song->elementId }));

    // The deleted songs leave the list before the running order is written, so
    // the remaining ones are numbered 0, 1, 2 ... without gaps. The current song
    // keeps its place among the remaining ones; none is current when it went.
    animator.cancelAllAnimations (false);
    if (const int current = getCurrentIndex(); current < 0 || current >= (int) songs.size())
        sequencer.setCurrentIndex (-1);
    // The sequencer is given the surviving pointers before the erase destroys the deleted boxes.
    std::vector<ShowSong*> remaining;
    for (auto& song : songs)
        if (! song->selected)
            remaining.push_back (song.get());
    sequencer.reorderSongs (remaining);
    sequencer.clearPending();
    songs.erase (std::remove_if (songs.begin(), songs.end(), [] (auto& s) { return s->selected; }), songs.end());
    // The old anchor index may now point past the shorter list.
    anchorIndex = -1;

    // Saving and rebuilding happen inside the same transaction, which commits last.
    saveAllToDb();
    refreshFromDb (false);
    step.commit();
}

//==============================================================================
void SetTimeline::addTracks (const juce::Array<int>& trackIds)
{
    if (setId == -1)
    {
        userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, "No show loaded",
                                      "Select a show in the 'Show Library' first.");
        return;
    }

    SetModel set (setId);
    int added = 0;
    for (auto trackId : trackIds)
    {
        // Tracks with no light show are skipped.
        auto lightShows = AudioFileModel (trackId).getLightShows();
        if (lightShows.empty())
            continue;

        int chosen = -1;
        if (lightShows.size() == 1)
        {
            chosen = lightShows.front().id;
        }
        else
        {
            juce::PopupMenu menu;
            // Item 1 is a disabled heading and light shows use ids 2 and up, so a dismissed menu
            // (0) chooses nothing.
            menu.addItem (1, "Choose a light show...", false);
            for (size_t k = 0; k < lightShows.size(); ++k)
                menu.addItem ((int) k + 2, lightShows[k].getStringField ("Name"));
            // Without a hook the result is 0, and the track is skipped.
            const int result = runPopupMenu != nullptr ? runPopupMenu (menu) : 0;
            if (result >= 2 && result - 2 < (int) lightShows.size())
                chosen = lightShows[(size_t) (result - 2)].id;
        }

        // Each goes in after the one before it, so the show plays the dropped
        // tracks in the order they were selected.
        if (chosen != -1)
        {
            set.addSetElement (chosen, insertIndex + added, false, false, 0);
            ++added;
        }
    }

    // Songs inserted above the current one push it down: the reload keeps the
    // same song current instead of whichever now sits at its old place.
    if (const int current = getCurrentIndex(); current >= 0 && insertIndex <= current)
        sequencer.setCurrentIndex (current + added);

    // Reloads and keeps the view.
    loadSet (setId, true);
}

//==============================================================================
juce::Rectangle<int> SetTimeline::boxBounds (int index) const
{
    auto* box = songs[(size_t) index].get();
    // While a box animates, its destination is used, so hit-tests match where the box ends up.
    return animator.isAnimating (box) ? animator.getComponentDestination (box) : box->getBounds();
}

int SetTimeline::songIndexAt (juce::Point<int> p) const
{
    for (int i = 0; i < (int) songs.size(); ++i)
    {
        const auto b = boxBounds (i);
        // The left edge is excluded and the other edges included, so on a shared border the box on
        // the left wins.
        if (b.getX() < p.x && p.x <= b.getRight() && b.getY() <= p.y && p.y <= b.getBottom())
            return i;
    }
    return -1;
}

int SetTimeline::overviewZoneLeft() const
{
    // The zone starts 80% of the way across the area right of the ruler; with a width of 1000 and
    // a ruler of 60 that is 60 + 752 = 812.
    return rulerWidth + (getWidth() - rulerWidth) * 80 / 100;
}

//==============================================================================
void SetTimeline::placeBox (LightshowObj& box, juce::Rectangle<int> bounds, bool animate)
{
    if (animate)
    {
        // Animates to the bounds over 150 ms at full opacity.
        animator.animateComponent (&box, bounds, 1.0f, 150, false, 0.0, 0.0);
        return;
    }

    if (animator.isAnimating (&box))
    {
        // A box already moving to these bounds is left alone; otherwise its animation is cancelled
        // and it jumps there.
        if (animator.getComponentDestination (&box) == bounds)
            return;
        animator.cancelAnimation (&box, false);
    }
    box.setBounds (bounds);
}

void SetTimeline::doRedraw (bool animate)
{
    const int w = getWidth();
    const int h = getHeight();

    for (auto& song : songs)
        song->gridMode = gridMode;

    if (gridMode && ! songs.empty())
    {
        ruler->setVisible (false);

        const int n = (int) songs.size();
        int columns = 1;
        // Tries cell widths u from 110 upward in steps of 10, with columns = ceil(w / u). It stops
        // once cells are at least as wide as tall, or u reaches w. For w = 800, h = 400 and 10
        // songs, u = 200 gives 4 columns of 198 pixels by 3 rows of 130, the first fit.
        for (int u = 110;; u += 10)
        {
            columns = std::max (1, (int) std::ceil ((double) w / u));
            const int rows = (n + columns - 1) / columns;
            if (w <= u || (w - 8) / columns >= (h - 8) / rows)
                break;
        }

        const int rows = (n + columns - 1) / columns;
        const int cellWidth = (w - 8) / columns;
        const int cellHeight = (h - 8) / rows;
        int x = 4, y = 4;
        // Fills the grid row by row, with 4 pixels of margin inside each cell.
        for (int i = 0; i < n; ++i)
        {
            placeBox (*songs[(size_t) i], { x + 4, y + 4, cellWidth - 8, cellHeight - 8 }, animate);
            x += cellWidth;
            if ((i + 1) % columns == 0)
            {
                x = 4;
                y += cellHeight;
            }
        }
        return;
    }

    ruler->setVisible (true);
    ruler->setBounds (4, 4, rulerWidth, h - 16);
    updateOverviewBand();

    // The floor keeps the scale finite when the view is empty.
    const double span = std::max (viewEnd - viewStart, 0.001);
    const double p = (h - 8) / span;
    const int boxX = rulerWidth + 8;
    // The width leaves room for the ruler, the overview strip (1/15 of the width right of the
    // ruler) and margins.
    const int boxWidth = w - (w - rulerWidth) / 15 - 16 - rulerWidth;
    double s = 0.0;
    for (auto& song : songs)
    {
        // Boxes stack by cumulative duration relative to viewStart, so boxes outside the view get
        // positions off the component. With viewStart 300 and p = 2, a song starting at 420 gets
        // top = 240.
        const int top = (int) ((s - viewStart) * p);
        const int bottom = (int) ((s + song->duration - viewStart) * p);
        placeBox (*song, { boxX, top + 4, boxWidth, bottom - top }, animate);
        s += song->duration;
    }
}

void SetTimeline::updateOverviewBand()
{
    // The band marks the view against the whole show; for a total of 1800 s and a height of 908, a
    // view of 300 to 900 gives top 154 and height 300.
    const double scale = totalLength > 0.0 ? (getHeight() - 8) / totalLength : 0.0;
    overviewTop = (int) (viewStart * scale) + 4;
    overviewHeight = (int) (viewLength * scale);
}

void SetTimeline::resized()
{
    doRedraw (false);
}

void SetTimeline::lookAndFeelChanged()
{
    // Takes up the scheme's current darkestColour as the fill.
    colour = darkestColour;
    repaint();
}

void SetTimeline::followPlayback()
{
    if (filePlayer == nullptr || ! filePlayer->isPlaying() || autoZoom || songLoadTarget == nullptr
        || ! songLoadTarget->isFollowingPlayback())
        return;

    // Centres the view on the playhead with the same length, clamped to 0 and totalLength; a
    // position of 1000 with a 600-second view gives 700 to 1300.
    viewStart = std::max (0.0, showPosition - viewLength / 2.0);
    viewEnd = viewStart + viewLength;
    if (viewEnd > totalLength)
    {
        viewEnd = totalLength;
        viewStart = std::max (0.0, viewEnd - viewLength);
    }
}

void SetTimeline::paint (juce::Graphics& g)
{
    g.fillAll (darkestColour);
    followPlayback();

    const int w = getWidth();
    const int h = getHeight();
    // Same strip width as doRedraw, so the boxes end where the strip begins.
    const int stripWidth = (w - rulerWidth) / 15;

    if (! gridMode && totalLength > 0.0)
    {
        const int x = w - 4 - stripWidth;
        const double scale = (h - 8) / totalLength;
        double s = 0.0;
        for (auto& song : songs)
        {
            const auto y = (float) (4.0 + s * scale);
            // Each song gets at least 2 pixels, and 2 pixels are taken off for a gap between
            // songs.
            const auto height = (float) std::max (2.0, song->duration * scale - 2.0);
            g.setColour (complementColour.withAlpha ((juce::uint8) (song->selected ? 0xcc : 0x80)));
            g.fillRoundedRectangle ((float) (x + 2), y, (float) (stripWidth - 4), height, 1.0f);
            s += song->duration;
        }

        // followPlayback may have just moved the view, so the band is computed again here.
        updateOverviewBand();
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
        // Areas above and below the band are darkened, leaving the visible part bright.
        g.fillRect (x, 4, stripWidth, std::max (0, overviewTop - 4));
        g.fillRect (x, overviewTop + overviewHeight, stripWidth, std::max (0, h - 4 - (overviewTop + overviewHeight)));
        g.setColour (textColour.withAlpha ((juce::uint8) 0xbf));
        g.drawRect (x, overviewTop, stripWidth, overviewHeight, 1);
    }

    if (setId == -1 || songs.empty())
    {
        g.setColour (textColour);
        g.setFont (raFont (defFontSz));
        g.drawFittedText (setId == -1 ? "- no show loaded -" : "- drag tracks here -", rulerWidth + 4, 0,
                          w - rulerWidth - stripWidth - 16, h - 8, juce::Justification::centred, 2);
    }

    // In grid mode the drop marker is vertical, at the drop position; in the timeline it is
    // horizontal, across the boxes.
    if (! songs.empty() && dragHover)
    {
        g.setColour (juce::Colours::yellow);
        if (gridMode)
            g.drawDashedLine ({ (float) dropX, (float) dropY, (float) dropX, (float) (dropY + dropLength) }, dropDashes,
                              2, 1.0f);
        else
            g.drawDashedLine ({ (float) (rulerWidth + 8), (float) dropY, (float) (w - 8 - stripWidth), (float) dropY },
                              dropDashes, 2, 1.0f);
    }
}
