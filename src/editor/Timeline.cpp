/*
 * Shows a track's waveform with its lightshow's cues and memos, and keeps the backing file player
 * firing them. WaveEditor maps time to x through viewStart and viewSpan, reads its objects from
 * the database in refreshFromDb, and lays cues out in lanes. It paints the main view, trim
 * shading, playhead and an overview strip, caching the waveforms and overview markers as images.
 * publishSchedule hands the player a CueSchedule built from the objects; while the track plays,
 * its audio blocks fire the cues, and the editor drains and carries out what they fired (preset
 * recalls, memo texts, MIDI chunks). When playback stands still, the editor's timer walks the
 * position itself and tells the player where it left off. Timeline owns the editor and registers
 * as the global timeline, and a helper thread wakes it whenever blocks queue firings.
 */
#include "editor/Timeline.h"

#include "app/Globals.h"
#include "app/ShellState.h"
#include "audio/FilePlayerProcessor.h"
#include "editor/LightShowCues.h"
#include "lighting/VovirLink.h"
#include "midi/MidiServer.h"
#include "show/SetTimeline.h"
#include "ui/ColourScheme.h"
#include "ui/EmbeddedImages.h"
#include "ui/UserDialogs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

// Set by the Timeline constructor and cleared by its destructor; only the editor that this
// Timeline holds drives the backing player. showMemoText writes to whichever memo display is not
// null.
Timeline* timeline = nullptr;
MemoDisplay* playerMemoDisplay = nullptr;
MemoDisplay* editorMemoDisplay = nullptr;

//==============================================================================
WaveEditor::WaveEditor()
{
    jassert (formatManager != nullptr);
    // Each thumbnail point summarises 64 source samples. thumbnailCache can fill the thumbnail
    // from a side file before any audio is read.
    thumbnail = std::make_unique<juce::AudioThumbnail> (64, *formatManager, thumbnailCache);
    thumbnail->addChangeListener (this);

    if (filePlayer != nullptr)
    {
        filePlayer->addChangeListener (this);
        listenedPlayer = filePlayer;
    }

    // Reads the objects of the current lightShowId and sets the view; with no lightshow this only
    // publishes an empty schedule, and only when this editor drives the player.
    refreshFromDb (true);
    // Ticks every 20 ms while active; timerCallback slows the timer when nothing moves.
    startTimer (20);
}

WaveEditor::~WaveEditor()
{
    stopTimer();
    thumbnail->removeChangeListener (this);

    // The player clears its global when it goes, so only a living player is told.
    if (listenedPlayer != nullptr && listenedPlayer == filePlayer)
        filePlayer->removeChangeListener (this);

    // The memo mark goes with the (one) editor, not with static destruction after JUCE has shut down.
    midiOkImage.reset();
    clearDiamondImages();
}

//==============================================================================
int WaveEditor::timeToX (double t) const
{
    // With viewStart 10 s, viewSpan 20 s and a width of 800 px, t = 15 s gives x = 200, truncated
    // toward zero. A zero or negative span maps every time to 0.
    if (viewSpan <= 0)
        return 0;
    return (int) ((t - viewStart) * getWidth() / viewSpan);
}

double WaveEditor::xToTime (int x) const
{
    // The inverse of timeToX: in that view, x = 200 gives 15 s. With no width, the view start is
    // returned.
    if (getWidth() <= 0)
        return viewStart;
    return (double) x / getWidth() * viewSpan + viewStart;
}

void WaveEditor::calcObjectPixels()
{
    // Pixels per second, or 0 when there is no span. Fade lengths in seconds become pixel widths,
    // so a 0.5 s fade at 40 px/s is 20 px.
    const auto pixelsPerSecond = viewSpan > 0 ? getWidth() / viewSpan : 0.0;

    for (auto& obj : objects)
    {
        obj->xStart = timeToX (obj->time);
        obj->xEnd = timeToX (obj->time + obj->duration);

        if (obj->getType() == cueType)
        {
            auto& cue = static_cast<TimelineCue&> (*obj);
            cue.fadeInPx = (int) (cue.fadeIn * pixelsPerSecond);
            cue.fadeOutPx = (int) (cue.fadeOut * pixelsPerSecond);
        }
    }
}

void WaveEditor::calcAllLanes()
{
    // Player mode draws no lanes.
    if (playerMode)
        return;

    calcObjectPixels();

    std::vector<TimelineCue*> cues;
    for (auto& obj : objects)
    {
        if (obj->getType() != cueType)
            continue;
        auto* cue = static_cast<TimelineCue*> (obj.get());
        // Lanes start at 0 and are raised by checkLane. A point cue's drawn extent depends on its
        // label box, which is computed first so that the overlap test below can use it.
        cue->lane = 0;
        if (cue->isPointCue())
            cue->calcLabelBox (viewStart);
        cues.push_back (cue);
    }

    // Only cues of the same kind whose spans intersect can push each other, and
    // the spans do not change while lanes are assigned: each cue's lane check
    // gets just those (in list order), which gives the same lanes as the whole
    // list in a fraction of the time.
    auto left = [] (const TimelineCue* c) { return c->isPointCue() ? c->drawnArea.x1 : (float) c->xStart; };
    auto right = [] (const TimelineCue* c) { return c->isPointCue() ? c->drawnArea.x2 : (float) c->xEnd; };

    std::vector<std::vector<size_t>> overlapping (cues.size());
    // Cues of each kind are swept in order of their left edge. For cue a, the scan stops at the
    // first later cue that starts beyond a's right edge, because every cue after it starts later
    // still. Touching edges count as overlapping. Spans [0,10], [5,15] and [20,30] give a single
    // pair: the first two.
    for (auto point : { true, false })
    {
        std::vector<size_t> order;
        for (size_t i = 0; i < cues.size(); ++i)
            if (cues[i]->isPointCue() == point)
                order.push_back (i);
        // stable_sort keeps list order among cues with equal left edges.
        std::stable_sort (order.begin(), order.end(),
                          [&] (size_t a, size_t b) { return left (cues[a]) < left (cues[b]); });

        for (size_t a = 0; a < order.size(); ++a)
            for (size_t b = a + 1; b < order.size() && left (cues[order[b]]) <= right (cues[order[a]]); ++b)
            {
                overlapping[order[a]].push_back (order[b]);
                overlapping[order[b]].push_back (order[a]);
            }
    }

    std::vector<TimelineObj*> candidates;
    for (size_t i = 0; i < cues.size(); ++i)
    {
        auto& others = overlapping[i];
        // The neighbours are sorted back into list order, as the comment above requires, before
        // checkLane weighs them.
        std::sort (others.begin(), others.end());
        candidates.clear();
        for (auto j : others)
            candidates.push_back (cues[j]);
        cues[i]->checkLane (candidates, viewStart);
    }
}

//==============================================================================
bool WaveEditor::SideFileCache::loadNewThumb (juce::AudioThumbnailBase& thumb, juce::int64)
{
    // The waveform cache lives next to the media file as "<path>.vovir". With no path or no such
    // file this returns false, and the thumbnail reads the audio itself; the hash argument is
    // ignored.
    const juce::File sideFile (mediaPath + ".vovir");
    if (mediaPath.isEmpty() || ! sideFile.existsAsFile())
        return false;

    juce::FileInputStream in (sideFile);
    return in.openedOk() && thumb.loadFrom (in);
}

//==============================================================================
void WaveEditor::setFile (const juce::String& path)
{
    // The cache's contents go, so a previous file's waveform cannot be served for this one.
    thumbnailCache.clear();

    if (path.isEmpty())
    {
        // The path goes too, so that no late completion message writes a cache file for it.
        thumbnail->setSource (nullptr);
        thumbnail->clear();
        filePath.clear();
        thumbnailCache.mediaPath.clear();
        return;
    }

    filePath = path;
    const juce::File file (path);
    // The timer returns to 20 ms, so the new file's position is followed at once.
    wakeTicks();

    // A cached waveform is loaded by the cache inside setSource, before the
    // background reading would start, so the two never run at once.
    thumbnailCache.mediaPath = path;
    thumbnail->setSource (new juce::FileInputSource (file));
    // If the side file filled the thumbnail, nothing needs saving. Otherwise
    // changeListenerCallback writes the side file when reading completes.
    thumbSavePending = ! thumbnail->isFullyLoaded();
    trackLength = thumbnail->getTotalLength();

    viewStart = 0;
    // The first view spans 30 s in the editor and 90 s in player mode, never more than the track.
    // In player mode it starts at the trim start and stops at the trimmed end, so a 200 s track
    // with trims of 5 s and 10 s shows 5 to 95 s.
    viewEnd = juce::jmin (trackLength, playerMode ? 90.0 : 30.0);
    if (playerMode)
    {
        if (trimStart > 0)
        {
            viewEnd += trimStart;
            viewStart = trimStart;
        }
        viewEnd = juce::jmin (viewEnd, trackLength - trimEnd);
    }
    viewSpan = viewEnd - viewStart;
    repaint();
}

//==============================================================================
bool WaveEditor::isShownInPanel() const
{
    // Returns false when this component or any parent is hidden, so dialogs and show loading
    // happen only for an editor the user can see.
    for (auto* c = static_cast<const juce::Component*> (this); c != nullptr; c = c->getParentComponent())
        if (! c->isVisible())
            return false;
    return true;
}

void WaveEditor::checkLightingShow()
{
    if (vovirApi == nullptr)
        return;

    const auto wanted = LightShowModel (lightShowId).getStringField ("VovirShowName");
    // An empty stored name keeps whatever show the controller has loaded.
    if (wanted.isEmpty())
        return;

    const auto current = vovir::nameFromController (vovirApi->getCurrentShowName());
    if (wanted == current)
        return;

    // "Default Show" counts as present without being in the controller's list; any other name must
    // match one of its shows.
    bool found = wanted == "Default Show";
    for (int i = 0; ! found && i < vovirApi->getNumShows(); ++i)
        found = vovir::nameFromController (vovirApi->getShowName (i)) == wanted;

    if (found)
    {
        // Loading blocks, so the wait cursor is shown around it.
        userDialogs().showWaitCursor (true);
        vovirApi->loadShow (wanted.toRawUTF8());
        userDialogs().showWaitCursor (false);
        return;
    }

    // A missing show is reported, and the current one stays in use.
    userDialogs().showMessageBox (juce::MessageBoxIconType::WarningIcon, vidOrVovir + " error",
                                  "The lighting show '" + wanted
                                      + "' used by this track is missing. Please restore the "
                                        "missing show from the "
                                      + vidOrVovir
                                      + " standalone app, or edit the track and choose "
                                        "a different show.\n\nFor the moment, we will use the currently loaded show '"
                                      + current + "'");
}

void WaveEditor::showProblems (const juce::String& problems)
{
    userDialogs().showMessageBox (juce::MessageBoxIconType::NoIcon, "Some lighting banks/presets are missing!",
                                  problems, "OK", dialogOwner());
}

void WaveEditor::refreshFromDb (bool shouldResetView)
{
    std::vector<int> selectedCueIds, selectedMemoIds;
    // Cue and memo ids come from different tables and may coincide, so they are remembered in
    // separate lists and matched by kind below.
    for (auto* obj : selection)
        (dynamic_cast<TimelineCue*> (obj) != nullptr ? selectedCueIds : selectedMemoIds).push_back (obj->dbId);

    // Every object is about to be destroyed, so no pointer to one may remain in selection, copies
    // or draggedObject.
    selection.clear();
    copies.clear();
    draggedObject = nullptr;
    objects.clear();

    if (lightShowId == -1)
    {
        // With no lightshow the objects stay empty, and the published schedule becomes empty too.
        publishSchedule();
        return;
    }

    const LightShowModel lightShow (lightShowId);
    trimStart = lightShow.getFloatField ("TrimStart");
    trimEnd = lightShow.getFloatField ("TrimEnd");

    const auto shown = isShownInPanel();
    // Show loading and the problems dialog happen only when the editor is visible.
    if (shown)
        checkLightingShow();

    auto read = LightShowCues::read (lightShowId, bpm);
    objects = std::move (read.objects);
    if (read.problems.isNotEmpty() && shown)
        showProblems (read.problems);

    // The MIDI mark is loaded once, on the first refresh that has a memo, and is kept until the
    // editor goes.
    for (auto& obj : objects)
        if (obj->getType() == memoType && midiOkImage == nullptr)
            midiOkImage = EmbeddedImages::getDrawable ("midi-green.png");

    auto contains = [] (const std::vector<int>& ids, int id)
    { return std::find (ids.begin(), ids.end(), id) != ids.end(); };
    for (auto& obj : objects)
    {
        const auto isCue = obj->getType() == cueType;
        if (contains (isCue ? selectedCueIds : selectedMemoIds, obj->dbId))
        {
            obj->selected = true;
            selection.push_back (obj.get());
        }
    }

    // The view is reset before lanes are computed, because label boxes and lanes depend on
    // viewStart.
    if (shouldResetView)
        resetView();

    repaint();
    calcAllLanes();
    // -1 differs from any position the next tick reports, since those are at least 0, so
    // handlePlayPosition evaluates the cues at the current position again.
    lastCueTime = -1;
    // The player receives the new objects, and the timer is woken to carry on at 20 ms.
    publishSchedule();
    wakeTicks();
}

void WaveEditor::resetView()
{
    // Player mode shows exactly the trimmed range. The editor keeps a one-second margin beyond any
    // trim longer than one second, so a 180 s track with trims of 4 s and 0.5 s shows 3 to 180 s.
    if (playerMode)
    {
        viewStart = trimStart > 0 ? trimStart : 0.0;
        viewEnd = juce::jmin (viewStart + trackLength, trackLength - trimEnd);
    }
    else
    {
        viewStart = trimStart > 1 ? trimStart - 1 : 0.0;
        viewEnd = trimEnd > 1 ? trackLength - trimEnd + 1 : trackLength;
    }
    viewSpan = viewEnd - viewStart;
}

//==============================================================================
void WaveEditor::shopStopConfirm (bool show, const juce::String& text)
{
    // A box already shown keeps its text, so a second call to show it does nothing. resized
    // centres a new box in the main area.
    if (show)
    {
        if (stopConfirm == nullptr)
        {
            stopConfirm = std::make_unique<StopConfirm> (text);
            addAndMakeVisible (*stopConfirm);
            resized();
        }
    }
    else if (stopConfirm != nullptr)
    {
        removeChildComponent (stopConfirm.get());
        stopConfirm.reset();
    }
}

juce::String WaveEditor::getStopConfirmText() const
{
    // Empty when no box is shown.
    if (auto* box = dynamic_cast<StopConfirm*> (stopConfirm.get()))
        return box->label.getText();
    return {};
}

void WaveEditor::resized()
{
    // The overview strip takes a fifth of the height, at most 60 px, so a height of 200 px gives a
    // 40 px overview and a 160 px main area.
    overviewHeight = juce::jmin (getHeight() / 5, 60);
    mainHeight = getHeight() - overviewHeight;

    if (stopConfirm != nullptr)
    {
        // The box is half the width below 802 px and otherwise 400 px; likewise it is half the
        // main height below 202 px and otherwise 100 px.
        const auto w = getWidth() < 802 ? getWidth() / 2 : 400;
        const auto h = mainHeight < 202 ? mainHeight / 2 : 100;
        stopConfirm->setSize (w, h);
        stopConfirm->setCentrePosition (getWidth() / 2, mainHeight / 2);
    }
}

//==============================================================================
namespace
{
constexpr int activeTickMs = 20;
constexpr int quietTickMs = 250;
// After 50 ticks of 20 ms, one second with nothing moving, the timer slows to 250 ms.
constexpr int quietTicksBeforeSlowing = 50;
} // namespace

void WaveEditor::wakeTicks()
{
    quietTicks = 0;
    // startTimer is called only when the interval differs, so frequent wakes leave a running 20 ms
    // timer as it is.
    if (getTimerInterval() != activeTickMs)
        startTimer (activeTickMs);
}

void WaveEditor::timerCallback()
{
    // playbackTick runs on every tick, fast or slow, so positions set while stopped are still
    // handled.
    playbackTick();

    // Standing still there is nothing to fire: the ticks slow down until play, a
    // gesture or a new position, file or lightshow wakes them.
    const bool moving = dragMode != dragNone || (filePlayer != nullptr && filePlayer->isPlaying());
    if (moving)
        quietTicks = 0;
    if (moving || quietTicks < quietTicksBeforeSlowing)
    {
        // The counter also advances while moving, having just been reset, so it reaches the limit
        // 50 ticks after movement stops.
        ++quietTicks;
        if (getTimerInterval() != activeTickMs)
            startTimer (activeTickMs);
    }
    else if (getTimerInterval() != quietTickMs)
    {
        startTimer (quietTickMs);
    }
}

void WaveEditor::playbackTick()
{
    // Nothing runs before the application has finished starting.
    if (! appInitialised.load())
        return;

    // The players may be built after the editor, and rebuilt with the graph.
    if (listenedPlayer != filePlayer)
    {
        listenedPlayer = filePlayer;
        if (filePlayer != nullptr)
            filePlayer->addChangeListener (this);
    }

    // Republishes if needed and drains the fired cues first; null when this editor does not drive
    // the player.
    auto* player = serviceBackingPlayer();

    if (dragMode == dragPlayhead)
    {
        // Scrubbing sounds only while the pointer moves.
        if (lastScrubPosition == scrubAtLastTick)
            RaTracks::stop (0);
        scrubAtLastTick = lastScrubPosition;
        // While the playhead is dragged, cues are neither walked here nor handed over to the
        // blocks.
        return;
    }

    // The track that followed the last one gaplessly plays before its lightshow
    // is loaded here: its position read against the last song's cues and memos
    // would fire them again.
    if (filePlayer != nullptr && filePlayer->playsTrackNotYetLoaded())
        return;

    if (player != nullptr)
    {
        // While the track plays, its blocks fire the cues.
        if (player->isPlaying())
            return;
        // Standing still, this timer goes on from where they left off.
        const auto handover = player->takeCueHandover();
        if (! handover.ready)
            return; // a block runs at this moment: the next tick
        // A handover from blocks that played moves the timer's start to where they stopped, so
        // nothing they fired is fired again.
        if (handover.played)
        {
            lastCueTime = handover.playTime;
            lastWindowEnd = handover.windowEnd;
        }
    }

    // The transport's position, as the blocks count it: the cues of a standing
    // track are those of the frame it will play next.
    double position = 0;
    if (filePlayer != nullptr && filePlayer->hasTransport())
        position = filePlayer->getCurrentPosition();

    // The transport counts from the trim start while cue times count from the track start, hence
    // the added trim.
    const auto cur = juce::jmax (0.0, position + trimStart);
    const bool moved = cur != lastCueTime;
    handlePlayPosition (cur);

    // The blocks go on from here when play starts, firing nothing handled twice.
    if (player != nullptr && moved && player->hasTransport())
        player->continueCuesFrom (player->getCurrentTransport()->getNextReadPosition(), lastCueTime, lastWindowEnd);
}

bool WaveEditor::drivesBackingPlayer() const noexcept
{
    // True only for the editor held by the live Timeline, and only while a file player exists.
    return timeline != nullptr && timeline->editor == this && filePlayer != nullptr;
}

FilePlayerProcessor* WaveEditor::serviceBackingPlayer()
{
    if (! drivesBackingPlayer())
        return nullptr;

    auto* player = filePlayer;
    // The track length enters the schedule's end, so a length learned after publishing triggers a
    // new schedule.
    if (player != publishedTo || trackLength != publishedLength)
        publishSchedule();

    // Tells the player whether the playhead is being dragged.
    player->holdCues (dragMode == dragPlayhead);
    // What the blocks fired since the last tick, in order, before the schedules
    // it refers to can be freed.
    carryOutFiredCues();
    return player;
}

void WaveEditor::carryOutFiredCues()
{
    if (! drivesBackingPlayer())
        return;
    filePlayer->drainFiredCues ([this] (const CueSchedule& schedule, const CueSchedule::Taken& taken, double heardAtMs)
                                { carryOut (schedule.firingOf (taken), heardAtMs); });
}

void WaveEditor::publishSchedule()
{
    if (! drivesBackingPlayer())
        return;

    auto* player = filePlayer;
    // Restarts when the player, lightshow or file changed; edits within the same lightshow and
    // file publish without a restart.
    const bool restart = player != publishedTo || lightShowId != publishedLightShowId || filePath != publishedFile;
    // A player that reports no sample rate yet falls back to its stored sampleRate.
    const auto rate = player->getSampleRate() > 0.0 ? player->getSampleRate() : player->sampleRate.load();
    // -1 while the track length is still unknown.
    const auto trimmedEnd = trackLength > 0.0 ? trackLength - trimEnd : -1.0;
    player->publishCueSchedule (std::make_unique<const CueSchedule> (playbackItems(), rate, trimStart, trimmedEnd),
                                restart, LightShowCues::sourceOf (lightShowId, filePath));

    // Remembered so the next call can tell whether a restart or a republish is needed.
    publishedTo = player;
    publishedLightShowId = lightShowId;
    publishedFile = filePath;
    publishedLength = trackLength;
}

void WaveEditor::showMemoText (const juce::String& text)
{
    if (editorMemoDisplay != nullptr)
        editorMemoDisplay->setMemoLbl (text);
    if (playerMemoDisplay != nullptr)
        playerMemoDisplay->setMemoLbl (text);
}

void WaveEditor::recallPreset (const juce::String& bank, const juce::String& preset, double fadeSeconds)
{
    // The play head tempo is set even without a controller. The controller gets the tempo before
    // the trigger, so the preset starts with it.
    thePlayHead.bpm = bpm;
    if (vovirApi == nullptr)
        return;

    vovirApi->setTempo (bpm);
    vovirApi->triggerPreset (bank.toRawUTF8(), preset.toRawUTF8(), (float) fadeSeconds);
}

std::vector<CuePlayback::Item> WaveEditor::playbackItems() const
{
    // Built from the current objects on every call, so a schedule and a window see the same edits.
    return LightShowCues::playbackItems (objects);
}

void WaveEditor::handlePlayPosition (double cur)
{
    // At the same position nothing fires and the window stays put.
    if (cur == lastCueTime)
        return;

    // The window runs from where the last one ended up to cur, taking the trim start into account;
    // its firings are carried out in the order returned.
    const auto window = CuePlayback::Window::between (lastCueTime, lastWindowEnd, cur, trimStart);
    for (auto& firing : CuePlayback::firingsIn (playbackItems(), window))
        carryOut (firing);

    lastCueTime = cur;
    // Saved so the next window, or a handover to the blocks, continues from here.
    lastWindowEnd = window.to;
}

void WaveEditor::carryOut (const CuePlayback::Firing& firing, double heardAtMs)
{
    // Burst markers bracket a group of firings on the controller and are skipped without one. A
    // MIDI firing loads its chunk by id and sends it for the moment it is heard.
    switch (firing.kind)
    {
        case CuePlayback::Firing::Kind::beginBurst:
            if (vovirApi != nullptr)
                vovirApi->beginCueBurst();
            break;
        case CuePlayback::Firing::Kind::endBurst:
            if (vovirApi != nullptr)
                vovirApi->endCueBurst();
            break;
        case CuePlayback::Firing::Kind::preset:
            recallPreset (firing.bank, firing.preset, firing.fade);
            break;
        case CuePlayback::Firing::Kind::memoText:
            showMemoText (firing.text);
            break;
        case CuePlayback::Firing::Kind::midiEvent:
        {
            MidiEventModel chunk (firing.midiEventId);
            transmitMidiEventAt (chunk, heardAtMs);
            break;
        }
    }
}

//==============================================================================
void WaveEditor::followPlayPosition()
{
    // c is the view start that would centre the playhead: with a 20 s span and play at 50 s and no
    // trim, the view is 40 to 60 s.
    const auto c = playPosition + trimStart - viewSpan / 2;

    if (! playerMode)
    {
        // The editor clamps the window to the track, so at 175 s of a 180 s track it becomes 160
        // to 180 s.
        viewStart = juce::jmax (0.0, c);
        viewEnd = viewStart + viewSpan;
        if (viewEnd > trackLength)
        {
            viewEnd = trackLength;
            viewStart = viewEnd - viewSpan;
        }
        return;
    }

    const auto limit = trackLength - trimEnd;
    // Player mode clamps to the trimmed range, and if that range is shorter than the span, the
    // span shrinks to fit it.
    viewStart = juce::jmax (trimStart, c);
    viewEnd = viewStart + viewSpan;
    if (viewEnd > limit)
    {
        viewEnd = limit;
        viewStart = viewEnd - viewSpan;
        if (viewStart < trimStart)
        {
            viewStart = trimStart;
            viewEnd = juce::jmin (trimStart + viewSpan, limit);
            viewSpan = viewEnd - viewStart;
        }
    }
}

void WaveEditor::paint (juce::Graphics& g)
{
    g.fillAll (darkerColour);

    // Without a loaded track, only the notice is drawn.
    if (! (thumbnail->getTotalLength() > 0))
    {
        g.setColour (textColour);
        g.setFont (juce::Font (raFontName, defFontSz, juce::Font::plain));
        g.drawFittedText ("- no track loaded -", getLocalBounds(), juce::Justification::centred, 2);
        return;
    }

    // While the playhead is dragged, the drag sets playPosition. Otherwise it follows the
    // transport minus the output latency, so the line marks what is heard, and never goes below 0.
    if (dragMode != dragPlayhead)
    {
        playPosition = 0;
        if (filePlayer != nullptr && filePlayer->hasTransport())
            playPosition = juce::jmax (0.0, filePlayer->getCurrentPosition() - filePlayer->outputLatency);
    }

    if (followPlayback && filePlayer != nullptr && filePlayer->isPlaying())
        followPlayPosition();

    const auto W = getWidth();
    paintWaveforms (g);

    if (! playerMode)
    {
        // The trim start line is kept at x 0 or later.
        trimStartX = juce::jmax (0, timeToX (trimStart));
        trimEndX = timeToX (trackLength - trimEnd);

        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
        if (trimStartX > 0)
            g.fillRect (0, 0, trimStartX, mainHeight);
        // The end shade is trimEnd converted to pixels, starting at trimEndX.
        const auto trimEndW = viewSpan > 0 ? (int) (trimEnd * W / viewSpan) : 0;
        if (trimEndW > 0)
            g.fillRect (trimEndX, 0, trimEndW, mainHeight);

        // Clipped to the main area, so the diamonds at the top and bottom show as halves.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (0, 0, W, mainHeight);
        for (auto x : { trimStartX, trimEndX })
        {
            g.setColour (juce::Colours::white);
            g.fillRect (x, 0, 1, mainHeight);
            drawDiamond (g, juce::Colours::white, juce::Colours::white, (float) x, 0.0f, 5.0f, 0.0f);
            drawDiamond (g, juce::Colours::white, juce::Colours::white, (float) x, (float) mainHeight, 5.0f, 0.0f);
        }
    }

    // The playhead is placed in track time within the view. Objects and the overview are painted
    // before it, so the playhead lines stay on top.
    playheadX = timeToX (playPosition + trimStart);

    paintObjects (g);
    paintOverview (g);

    const float dashes[] = { 9.0f, 1.0f };
    g.setColour (juce::Colours::yellow);
    g.drawDashedLine ({ (float) playheadX, 0.0f, (float) playheadX, (float) mainHeight }, dashes, 2, 3.0f);

    // The overview playhead is placed within the overview's range: a 200 s range at 800 px with
    // play at 50 s gives x = 200.
    const auto rangeStart = playerMode ? trimStart : 0.0;
    const auto rangeLength = (playerMode ? trackLength - trimEnd : trackLength) - rangeStart;
    if (rangeLength > 0)
    {
        const auto x = (float) ((playPosition + trimStart - rangeStart) * W / rangeLength);
        g.drawDashedLine ({ x, (float) mainHeight, x, (float) getHeight() }, dashes, 2, 2.0f);
    }

    // While dropIndicator is set, a thicker dashed line marks dropX.
    if (dropIndicator)
        g.drawDashedLine ({ (float) dropX, 0.0f, (float) dropX, (float) mainHeight }, dashes, 2, 4.0f);

    if (dragMode == dragBand)
    {
        g.setColour (textColour);
        g.drawRect (juce::Rectangle<int> (bandOrigin, bandOrigin + bandSize), 1);
    }
}

void WaveEditor::layoutObjects()
{
    if (objects.empty())
        return;

    calcObjectPixels();

    // Lanes are counted per kind, as the highest lane plus one.
    int pointLanes = 0, timedLanes = 0;
    for (auto& obj : objects)
        if (obj->getType() == cueType)
        {
            auto& cue = static_cast<TimelineCue&> (*obj);
            auto& lanes = cue.isPointCue() ? pointLanes : timedLanes;
            lanes = juce::jmax (lanes, cue.lane + 1);
        }

    // Three spare lanes are left beyond the cue lanes, and each lane is 1 to 35 px. A 300 px main
    // view with 2 timed lanes and 1 point lane gives 300 / 6 = 50, limited to 35.
    const auto laneHeight = juce::jlimit (1, 35, mainHeight / (timedLanes + pointLanes + 3));
    for (auto& obj : objects)
    {
        // Five pixels of each lane stay empty as a gap between rows.
        obj->height = (float) (laneHeight - 5);
        if (obj->getType() == memoType)
        {
            auto& memo = static_cast<TimelineMemo&> (*obj);
            // Memos sit below the point lanes, one lane lower, and are one and a half lanes tall.
            memo.yTop = (float) ((pointLanes + 1) * laneHeight);
            memo.height = 1.5f * (float) laneHeight;
            // In player mode the memo geometry gets the main height; the editor passes 0.
            memo.calcGeometry (playerMode ? mainHeight : 0);
        }
        else if (obj->getType() == cueType)
        {
            static_cast<TimelineCue&> (*obj).calcGeometry (viewStart, mainHeight);
        }
    }
}

void WaveEditor::paintWaveforms (juce::Graphics& g)
{
    // Both waveforms (the view and the overview strip) change only with the view,
    // the size, the colours and the thumbnail's progress: they are drawn from an
    // image kept until one of those changes, so that a drag step repaints fast.
    const auto scale = juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    const auto rangeStart = playerMode ? trimStart : 0.0;
    const auto rangeEnd = playerMode ? trackLength - trimEnd : trackLength;
    // The finished sample count is part of the key, so the image is rebuilt as the thumbnail loads
    // in.
    const WaveformKey key { getWidth(),
                            getHeight(),
                            mainHeight,
                            scale,
                            viewStart,
                            viewEnd,
                            rangeStart,
                            rangeEnd,
                            thumbnail->getNumSamplesFinished(),
                            complementColour.getARGB(),
                            darkerColour.getARGB() };

    if (waveformImage.isNull() || ! (key == waveformKey))
    {
        waveformKey = key;
        waveformImage = juce::Image (juce::Image::RGB, juce::jmax (1, juce::roundToInt ((float) getWidth() * scale)),
                                     juce::jmax (1, juce::roundToInt ((float) getHeight() * scale)), false);
        juce::Graphics ig (waveformImage);
        ig.addTransform (juce::AffineTransform::scale (scale));
        ig.fillAll (darkerColour);

        const auto W = getWidth();
        ig.setColour (complementColour);
        const auto numChannels = thumbnail->getNumChannels();
        // Channels share the main height, so 2 channels over 160 px take 0–80 and 80–160.
        for (int c = 0; c < numChannels; ++c)
        {
            const auto top = c * mainHeight / numChannels;
            const auto bottom = (c + 1) * mainHeight / numChannels;
            thumbnail->drawChannel (ig, { 0, top, W, bottom - top }, viewStart, viewEnd, c, 1.0f);
        }

        // The overview strip shows channel 0 only, half transparent, across the whole range.
        ig.setColour (complementColour.withAlpha ((juce::uint8) 0x80));
        thumbnail->drawChannel (ig, { 0, mainHeight, W, overviewHeight }, rangeStart, rangeEnd, 0, 1.0f);
    }

    g.drawImageTransformed (waveformImage, juce::AffineTransform::scale (1.0f / scale));
}

void WaveEditor::paintObjects (juce::Graphics& g)
{
    if (objects.empty())
        return;

    layoutObjects();

    // Drawn back to front, so the first objects in the list end up on top. With tempZoom set, only
    // the dragged object is drawn.
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (! tempZoom || it->get() == draggedObject)
            (*it)->drawObj (g, viewStart, viewEnd, mainHeight, readOnly, playerMode);

    // Read-only and player views get no marker lines.
    if (readOnly || playerMode)
        return;

    for (auto& obj : objects)
    {
        const auto marked = tempZoom ? obj.get() == draggedObject : obj->selected;
        if (marked)
        {
            obj->drawMarkerLine (g, mainHeight);
            obj->drawReleaseMarkerLine (g, mainHeight);
        }
    }
}

void WaveEditor::drawMarker (juce::Graphics& g, const TimelineObj& obj, float yOffset) const
{
    constexpr float size = 5.0f;
    const auto W = getWidth();
    // x is proportional to the whole track rather than the view, since the marker belongs in the
    // overview strip.
    const auto x = (float) (obj.time * W / trackLength);
    if (obj.getType() == memoType)
    {
        // A memo is a light blue diamond, centred vertically in the strip.
        drawDiamond (g, juce::Colours::lightblue, juce::Colours::black, x,
                     yOffset + (float) mainHeight + (float) overviewHeight / 2.0f, size, 0.0f);
        return;
    }

    // Cues are yellow, or red when not valid. A timed cue is a bar 10 px above the bottom with
    // diamonds at both ends, and a point cue is a single diamond 10 px into the strip.
    const auto fill = obj.valid ? juce::Colours::yellow : juce::Colours::red;
    if (obj.duration > 0)
    {
        // yOffset of -mainHeight moves everything up when drawing into the strip-sized cache
        // image.
        const auto y = yOffset + (float) (getHeight() - 10);
        const auto w = (float) (obj.duration * W / trackLength);
        g.setColour (juce::Colours::black);
        g.drawRect (x, y - size / 2.0f, w, size, 1.0f);
        drawDiamond (g, fill, juce::Colours::black, x, y, size, 0.0f);
        drawDiamond (g, fill, juce::Colours::black, x + w, y, size, 0.0f);
        g.setColour (fill);
        g.fillRect (x, y - size / 2.0f + 1.0f, w, size - 2.0f);
    }
    else
    {
        drawDiamond (g, fill, juce::Colours::black, x, yOffset + (float) (mainHeight + 10), size, 0.0f);
    }
}

void WaveEditor::paintOverviewMarkers (juce::Graphics& g)
{
    // The markers of every object that is not being dragged are drawn from an
    // image kept while they stay as they are; the dragged ones are drawn over it.
    const auto objectDrag = dragMode == dragMove || dragMode == dragCopy || dragMode == dragResizeStart
                            || dragMode == dragResizeEnd || dragMode == dragFadeIn || dragMode == dragFadeOut;
    auto isLive = [&] (const TimelineObj& obj)
    { return objectDrag && (obj.selected || obj.isCopy || &obj == draggedObject); };

    // The hash mixes each value in by xor and multiply. It covers the size, the track length and
    // each still object's kind, validity, time and duration, so the image is rebuilt only when one
    // of those changes.
    juce::uint64 hash = 1469598103934665603ull;
    auto mix = [&hash] (juce::uint64 value) { hash = (hash ^ value) * 1099511628211ull; };
    auto bits = [] (double d)
    {
        juce::uint64 u;
        // Doubles enter the hash by their exact bits.
        std::memcpy (&u, &d, sizeof u);
        return u;
    };
    mix ((juce::uint64) getWidth());
    mix ((juce::uint64) getHeight());
    mix ((juce::uint64) mainHeight);
    mix (bits (trackLength));
    for (auto& obj : objects)
    {
        if (isLive (*obj))
        {
            // A live object adds a fixed value in its place, so its motion alone keeps the image
            // valid, while a change in which objects are live does not.
            mix (7);
            continue;
        }
        mix ((juce::uint64) obj->getType() * 2 + (obj->valid ? 1 : 0));
        mix (bits (obj->time));
        mix (bits (obj->duration));
    }

    if (markerImage.isNull() || hash != markerHash)
    {
        markerHash = hash;
        // Transparent and sized like the strip.
        markerImage = juce::Image (juce::Image::ARGB, juce::jmax (1, getWidth()), juce::jmax (1, overviewHeight), true);
        juce::Graphics mg (markerImage);
        for (auto& obj : objects)
            if (! isLive (*obj))
                drawMarker (mg, *obj, (float) -mainHeight);
    }

    g.setOpacity (1.0f);
    // Drawn at the strip's top, with the live markers drawn over it as they move.
    g.drawImageAt (markerImage, 0, mainHeight);
    for (auto& obj : objects)
        if (isLive (*obj))
            drawMarker (g, *obj, 0.0f);
}

void WaveEditor::paintOverview (juce::Graphics& g)
{
    const auto W = getWidth();
    const auto rangeStart = playerMode ? trimStart : 0.0;
    const auto rangeEnd = playerMode ? trackLength - trimEnd : trackLength;
    const auto rangeLength = rangeEnd - rangeStart;
    // Markers are drawn only in the editor, and only when the track length is known, since
    // drawMarker divides by it.
    if (! playerMode && trackLength > 0)
        paintOverviewMarkers (g);

    if (rangeLength <= 0)
        return;

    // The view window within the overview range: a 200 s range at 800 px with a view of 40 to 60 s
    // gives x 160 and width 80.
    overviewX = (int) ((viewStart - rangeStart) * W / rangeLength);
    overviewW = (int) ((viewEnd - viewStart) * W / rangeLength);

    g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x40));
    // The parts outside the window are darkened, and the window gets a frame when it has any
    // width.
    g.fillRect (0, mainHeight, juce::jmax (0, overviewX), overviewHeight);
    g.fillRect (overviewX + overviewW, mainHeight, juce::jmax (0, W - overviewX - overviewW), overviewHeight);

    if (overviewW > 0)
    {
        g.setColour (textColour.withAlpha ((juce::uint8) 0xBF));
        g.drawRect (overviewX, mainHeight, overviewW, overviewHeight, 1);
    }
}

//==============================================================================
void WaveEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // An empty thumbnail also counts as fully loaded; it is never written over a cache file.
    if (source == thumbnail.get() && thumbSavePending && filePath.isNotEmpty() && thumbnail->isFullyLoaded()
        && thumbnail->getTotalLength() > 0)
    {
        // The side file sits next to the media, written through a 16 KB buffer.
        juce::FileOutputStream out (juce::File (filePath + ".vovir"), 16384);
        if (out.openedOk())
        {
            // FileOutputStream opens an existing file at its end, so the position is reset and the
            // old content truncated before the new data is written.
            out.setPosition (0);
            out.truncate();
            thumbnail->saveTo (out);
        }
        // Cleared even when the file could not be opened, so saving is tried only once per
        // setFile.
        thumbSavePending = false;
    }

    if (filePlayer != nullptr && source == filePlayer)
    {
        const auto event = filePlayer->lastEvent;
        // Only these player events change what is drawn, but every message from the player wakes
        // the timer.
        if (event == PlayerEvent::reachedEnd || event == PlayerEvent::positionChanged || event == PlayerEvent::slowTick
            || event == PlayerEvent::looped)
            repaint();
        wakeTicks();
    }
}

//==============================================================================
namespace
{
/** Wakes the message thread as soon as a block of the backing player queued
    firings (memo texts, MIDI chunks), so that a chunk reaches its output before
    the moment its memo is heard even when that is closer than the next tick of
    the editor's 20 ms timer: at 64 frames the device's output latency is under
    3 ms. The audio thread must not post messages itself (posting locks and
    allocates), so it raises a semaphore and this thread posts for it.

    Chosen over taking memo chunks from the schedule ahead of time on the
    message thread: sends made ahead would have to be taken back whenever play
    jumps, stops or the lightshow changes, while here every chunk is sent once,
    after its block fired it, exactly as the blocks fire everything else. */
class FiredCueWaker final : public juce::Thread
{
public:
    // Starts waiting at once. The target must outlive this thread, which the owner's destructor
    // ensures by resetting the waker first.
    explicit FiredCueWaker (juce::AsyncUpdater& toWake) : juce::Thread ("firedCueWaker"), target (toWake)
    {
        startThread();
    }

    ~FiredCueWaker() override
    {
        // run waits with no timeout, so after the exit flag is raised the thread must be woken
        // explicitly before stopThread waits up to 5 s.
        signalThreadShouldExit();
        FilePlayerProcessor::wakeFiredCueWaiter();
        stopThread (5000);
    }

    void run() override
    {
        // Sleeps until a block queued firings (or the destructor wakes it to end).
        while (! threadShouldExit())
            if (FilePlayerProcessor::waitForFiredCues (-1) && ! threadShouldExit())
                target.triggerAsyncUpdate();
    }

private:
    juce::AsyncUpdater& target;
};
} // namespace

Timeline::Timeline() : ColouredBox ("Timeline", darkerColour)
{
    setWantsKeyboardFocus (true);
    editor = new WaveEditor();
    addAndMakeVisible (editor);
    // Set before the waker starts, so an update it triggers finds this container.
    timeline = this;
    firedCueWaker = std::make_unique<FiredCueWaker> (static_cast<juce::AsyncUpdater&> (*this));
}

Timeline::~Timeline()
{
    // The waker goes first, so no new update can be triggered, and then any pending one is
    // cancelled.
    firedCueWaker.reset();
    cancelPendingUpdate();
    // Cleared only if the global still points here.
    if (timeline == this)
        timeline = nullptr;
}

void Timeline::handleAsyncUpdate()
{
    // The one container alive drains; the editor's timer does the rest.
    if (appInitialised.load() && timeline != nullptr && timeline->editor != nullptr)
        timeline->editor->carryOutFiredCues();
}

void Timeline::loadAudioFile (int audioFileId)
{
    // The lightshow id returns to -1, so the next loadLightShow runs even for the id held before.
    editor->setFile (AudioFileModel (audioFileId).getFullPath());
    lightShowId = -1;
}

void Timeline::loadLightShow (int newLightShowId, bool force)
{
    // The same lightshow is skipped unless force is set, as happens after a show change in
    // SongEditor.
    if (newLightShowId == lightShowId && ! force)
        return;

    lightShowId = newLightShowId;
    const LightShowModel lightShow (newLightShowId);
    editor->bpm = lightShow.getFloatField ("Tempo");
    if (vovirApi != nullptr)
        vovirApi->setTempo (editor->bpm);
    thePlayHead.bpm = editor->bpm;

    if (filePlayer != nullptr)
        filePlayer->volumeGain = (float) std::pow (10.0, lightShow.getFloatField ("AudioVolume") * 0.05);

    // A song loaded to go on with the track that already follows the last one
    // gaplessly is not rewound: its first moments would play twice.
    if (filePlayer == nullptr || ! filePlayer->continuesFollowOn())
        RaTracks::setCurrentTime (0);
    // Set before refreshFromDb, which reads the editor's own id.
    editor->lightShowId = newLightShowId;
    editor->refreshFromDb (true);
}

std::vector<VovirCueModel> Timeline::getSelectedCues() const
{
    std::vector<VovirCueModel> cues;
    // One model per selected cue, in object order, built from its id alone.
    for (auto& obj : editor->objects)
        if (obj->selected && obj->getType() == cueType)
            cues.emplace_back (obj->dbId);
    return cues;
}

std::vector<ShowMemoModel> Timeline::getSelectedMemos() const
{
    std::vector<ShowMemoModel> memos;
    for (auto& obj : editor->objects)
        if (obj->selected && obj->getType() == memoType)
            memos.emplace_back (obj->dbId);
    return memos;
}

void Timeline::resized()
{
    // Leaves a 4 px border around the editor.
    editor->setBounds (4, 4, getWidth() - 8, getHeight() - 8);
}

void Timeline::lookAndFeelChanged()
{
    colour = darkerColour;
    repaint();
}
