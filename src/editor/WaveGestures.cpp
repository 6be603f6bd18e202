// The waveform editor's mouse gestures: the overview strip, the playhead and
// trim handles, selecting, moving, copying and resizing objects, fades, the
// right-button fine zoom, double clicks, the wheel, and presets dropped from the
// song editor. The database is written only when a gesture ends (drops and the
// memo dialog at once), each edit as one undo step.

#include "editor/Timeline.h"

#include "app/Globals.h"
#include "app/MainPanels.h"
#include "audio/FilePlayerProcessor.h"
#include "data/SqlText.h"
#include "editor/MemoDialog.h"
#include "editor/SongEditor.h"

#include <algorithm>
#include <cmath>

namespace
{
// The float 0.1f widened to double, which is slightly above 0.1.
constexpr double minimumDuration = (double) 0.1f; // shortest object a resize leaves

bool isEditable (const TimelineObj& obj)
{
    // Count-in beats are left out of hit tests, moves and band selection.
    return obj.getType() != countInType; // count-in beats follow their memo
}

/** A point cue's fade-in runs to the track's end at most; a timed cue's fades
    last no longer than the cue. */
double fadeLimit (const TimelineObj& obj, double trackLength)
{
    // Example: on a 180 s track a point cue at 170 s may fade for at most 10 s. A point cue at 185
    // s gets 0.
    return obj.duration > 0 ? obj.duration : juce::jmax (0.0, trackLength - obj.time);
}

void limitFades (TimelineObj& obj, double trackLength)
{
    // Only cues have their fades clamped here.
    if (obj.getType() != cueType)
        return;
    const auto limit = fadeLimit (obj, trackLength);
    obj.fadeIn = juce::jlimit (0.0, limit, obj.fadeIn);
    obj.fadeOut = juce::jlimit (0.0, limit, obj.fadeOut);
}

// Copies the memo-only or cue-only fields, then the common ones; any other type, such as a
// count-in, gives null and is skipped. dbId 0 makes saveToDb insert a new row, and isCopy draws
// the copy dimmer. selected is set directly, so the song editor is not notified.
std::unique_ptr<TimelineObj> cloneForCopy (const TimelineObj& source)
{
    std::unique_ptr<TimelineObj> copy;
    if (auto* memo = dynamic_cast<const TimelineMemo*> (&source))
    {
        auto m = std::make_unique<TimelineMemo>();
        m->shortName = memo->shortName;
        m->memoText = memo->memoText;
        m->countIn = memo->countIn;
        m->startMidiEventId = memo->startMidiEventId;
        m->endMidiEventId = memo->endMidiEventId;
        m->yTop = memo->yTop;
        copy = std::move (m);
    }
    else if (auto* cue = dynamic_cast<const TimelineCue*> (&source))
    {
        auto c = std::make_unique<TimelineCue>();
        c->fadeInPx = cue->fadeInPx;
        c->fadeOutPx = cue->fadeOutPx;
        c->lane = cue->lane;
        copy = std::move (c);
    }
    else
    {
        return nullptr;
    }

    copy->valid = source.valid;
    copy->lightShowId = source.lightShowId;
    copy->time = source.time;
    copy->duration = source.duration;
    copy->origTime = source.origTime;
    copy->fadeIn = source.fadeIn;
    copy->fadeOut = source.fadeOut;
    copy->bankName = source.bankName;
    copy->presetName = source.presetName;
    copy->drawnArea = source.drawnArea;
    copy->handleTop = source.handleTop;
    copy->handleBottom = source.handleBottom;
    copy->height = source.height;
    copy->labelWidth = source.labelWidth;
    copy->xStart = source.xStart;
    copy->xEnd = source.xEnd;
    copy->dbId = 0;
    copy->isCopy = true;
    copy->selected = true;
    return copy;
}
} // namespace

//==============================================================================
bool WaveEditor::isOnBody (const TimelineObj& obj, int x, int y) const
{
    if (! isEditable (obj))
        return false;

    const auto& a = obj.drawnArea;
    // Timed objects are hit over their own span xStart..xEnd, point cues over their label box.
    // Both use drawnArea's vertical range.
    const auto left = obj.duration > 0 ? (float) obj.xStart : a.x1;
    const auto right = obj.duration > 0 ? (float) obj.xEnd : a.x2;
    return (float) x >= left && (float) x <= right && (float) y >= a.y1 && (float) y <= a.y2;
}

void WaveEditor::deselectAll()
{
    for (auto& obj : objects)
        obj->selectObj (false);
    selection.clear();
}

void WaveEditor::select (TimelineObj& obj)
{
    // Cues are selected through selectCue so the song editor shows them. The find keeps each
    // object in selection only once.
    if (auto* cue = dynamic_cast<TimelineCue*> (&obj))
        cue->selectCue (true); // the song editor shows the cue's bank and preset
    else
        obj.selectObj (true);

    if (std::find (selection.begin(), selection.end(), &obj) == selection.end())
        selection.push_back (&obj);
}

void WaveEditor::clampViewToTrims()
{
    // Only player mode is limited. The window first shifts so it starts no earlier than trimStart,
    // then its end is cut at the trimmed end. Example: trimStart 5 with view 2..12 gives 5..15; a
    // limit of 14 then gives 5..14 with span 9.
    if (! playerMode)
        return;

    if (viewStart < trimStart)
    {
        viewStart = trimStart;
        viewEnd = viewStart + viewSpan;
    }
    const auto limit = trackLength - trimEnd;
    if (viewEnd > limit)
    {
        viewEnd = limit;
        viewSpan = viewEnd - viewStart;
    }
}

//==============================================================================
juce::MouseCursor WaveEditor::cursorAt (int x, int y) const
{
    // Below mainHeight is the overview strip. The checks above it follow startGesture's order
    // (trims, playhead, fades, resize edges, body), so the cursor shows which gesture a press
    // would start.
    if (y > mainHeight)
    {
        const auto right = overviewX + overviewW;
        if (std::abs (x - overviewX) < 10)
            return juce::MouseCursor::LeftEdgeResizeCursor;
        if (std::abs (x - right) < 10)
            return juce::MouseCursor::RightEdgeResizeCursor;
        if (x > overviewX && x < right)
            return juce::MouseCursor::DraggingHandCursor;
        return juce::MouseCursor::NormalCursor;
    }

    // The trim handles take priority over the playhead wherever the two are within 6 pixels of
    // each other.
    if (! readOnly && ! playerMode && (std::abs (x - trimStartX) < 6 || std::abs (x - trimEndX) < 6))
        return juce::MouseCursor::LeftRightResizeCursor;
    if (std::abs (x - playheadX) < 6)
        return juce::MouseCursor::DraggingHandCursor;
    if (readOnly)
        return juce::MouseCursor::NormalCursor;

    // Fade handles win over the resize edges and the body of any object.
    for (auto& obj : objects)
        if (obj->isInFadeIn (x, y) || obj->isInFadeOut (x, y))
            return juce::MouseCursor::LeftRightResizeCursor;
    // The resize zones lie on the body within 10 pixels of either end of a timed object.
    for (auto& obj : objects)
        if (obj->duration > 0 && isOnBody (*obj, x, y) && (x <= obj->xStart + 10 || x > obj->xEnd - 10))
            return juce::MouseCursor::LeftRightResizeCursor;
    for (auto& obj : objects)
        if (isOnBody (*obj, x, y))
            return juce::MouseCursor::DraggingHandCursor;
    return juce::MouseCursor::NormalCursor;
}

void WaveEditor::mouseMove (const juce::MouseEvent& e)
{
    // Objects are laid out before the hit tests, because cursorAt reads their pixel fields.
    layoutObjects();
    setMouseCursor (cursorAt (e.x, e.y));
}

//==============================================================================
void WaveEditor::startGesture (const juce::MouseEvent& e)
{
    // Decides the gesture from where the press lands, in fixed priority order, and returns at the
    // first match. It records downValue, the time the drag changes, and downX, its pixel origin.
    const auto x = e.x, y = e.y;

    if (y > mainHeight)
    {
        const auto right = overviewX + overviewW;
        // The edge modes record nothing because the drag maps x directly to a time. Moving the
        // window records its start.
        if (std::abs (x - overviewX) < 10)
            dragMode = dragOverviewLeft;
        else if (std::abs (x - right) < 10)
            dragMode = dragOverviewRight;
        else if (x > overviewX && x < right)
        {
            dragMode = dragOverviewMove;
            downValue = viewStart;
            downX = x;
        }
        return;
    }

    if (! readOnly && ! playerMode)
    {
        if (std::abs (x - trimStartX) < 6)
        {
            dragMode = dragTrimStart;
            downValue = trimStart;
            downX = trimStartX;
            return;
        }
        if (std::abs (x - trimEndX) < 6)
        {
            dragMode = dragTrimEnd;
            // The end handle is tracked as a time, track length minus trimEnd.
            downValue = trackLength - trimEnd;
            downX = trimEndX;
            return;
        }
    }

    if (std::abs (x - playheadX) < 6)
    {
        dragMode = dragPlayhead;
        // Scrubbing fires no cues: the timer handles where the playhead ends up.
        if (drivesBackingPlayer())
            filePlayer->holdCues (true);
        // playPosition counts from the trimmed start, since playheadX is placed at playPosition +
        // trimStart.
        downValue = playPosition;
        downX = playheadX;
        return;
    }

    if (readOnly)
        return;

    for (auto& obj : objects)
    {
        const auto inFadeOut = obj->isInFadeOut (x, y);
        if (! inFadeOut && ! obj->isInFadeIn (x, y))
            continue;
        draggedObject = obj.get();
        dragMode = inFadeOut ? dragFadeOut : dragFadeIn;
        // downValue is the absolute time at the handle's end. Example: time 10 with fadeIn 2 gives
        // 12; a drag of 1 s then sets fadeIn to 12 - 10 + 1 = 3.
        downValue = obj->time + (inFadeOut ? obj->fadeOut : obj->fadeIn);
        downDuration = obj->duration;
        downX = x;
        return;
    }

    auto findEdge = [&] (auto isNearEdge) -> TimelineObj*
    {
        // The first pass looks only at selected objects, so a selected object wins over an
        // unselected one at the same edge.
        for (auto pass : { true, false })
            for (auto& obj : objects)
                if ((! pass || obj->selected) && obj->duration > 0 && isOnBody (*obj, x, y) && isNearEdge (*obj))
                    return obj.get();
        return nullptr;
    };

    // The start edge is tried first, inclusive at 10 pixels, then the end edge, exclusive at 10.
    // dragMode is set before each search and overwritten if that search fails.
    auto* edge = findEdge ([x] (const TimelineObj& o) { return std::abs (x - o.xStart) <= 10; });
    dragMode = dragResizeStart;
    if (edge == nullptr)
    {
        edge = findEdge ([x] (const TimelineObj& o) { return std::abs (x - o.xEnd) < 10; });
        dragMode = dragResizeEnd;
    }
    if (edge != nullptr)
    {
        selection.clear();
        select (*edge);
        draggedObject = edge;
        // The start edge tracks the start time; the end edge tracks the end time.
        downValue = dragMode == dragResizeStart ? edge->time : edge->time + edge->duration;
        downDuration = edge->duration;
        downX = x;
        return;
    }
    dragMode = dragNone;

    for (auto& obj : objects)
    {
        if (! isOnBody (*obj, x, y))
            continue;

        // Clicking an unselected object without Shift drops the other selections. Clicking an
        // already selected object keeps the group together, so the whole group moves.
        if (! obj->selected && ! e.mods.isShiftDown())
            deselectAll();

        if (e.mods.isCtrlDown())
        {
            dragMode = dragCopy;
            setMouseCursor (juce::MouseCursor::PointingHandCursor);
        }
        else
        {
            dragMode = dragMove;
        }
        // The undo step and any copies are made on the first real drag step, so a plain click
        // creates neither.
        firstDragStep = true;

        if (! obj->selected)
            select (*obj);

        // Every selected object moves from where it is now.
        for (auto* selected : selection)
            selected->origTime = selected->time;

        draggedObject = obj.get();
        downValue = obj->time;
        downDuration = obj->duration;
        downX = x;
        return;
    }

    // A press on empty space starts a rubber band; Shift keeps the existing selection.
    dragMode = dragBand;
    setMouseCursor (juce::MouseCursor::CrosshairCursor);
    bandOrigin = { x, y };
    bandSize = {};
    if (! e.mods.isShiftDown())
        deselectAll();
}

void WaveEditor::mouseDown (const juce::MouseEvent& e)
{
    wakeTicks();
    // Clears what the previous gesture left, then recomputes the handle positions the hit tests
    // use.
    dragMode = dragNone;
    dragged = false;
    draggedObject = nullptr;
    layoutObjects();
    if (! playerMode && viewSpan > 0)
    {
        trimStartX = juce::jmax (0, timeToX (trimStart));
        trimEndX = timeToX (trackLength - trimEnd);
    }
    playheadX = timeToX (playPosition + trimStart);

    // The view window in the overview strip, as painting places it.
    const auto rangeStart = playerMode ? trimStart : 0.0;
    // The overview strip maps the whole track (or the trimmed part in player mode) onto the
    // component's width. Example: a 200 s track, 1000 pixels wide, view 50..70 gives overviewX 250
    // and overviewW 100.
    const auto rangeLength = (playerMode ? trackLength - trimEnd : trackLength) - rangeStart;
    if (rangeLength > 0)
    {
        overviewX = (int) ((viewStart - rangeStart) * getWidth() / rangeLength);
        overviewW = (int) ((viewEnd - viewStart) * getWidth() / rangeLength);
    }

    startGesture (e);

    const auto fineAdjustable = dragMode == dragFadeIn || dragMode == dragFadeOut || dragMode == dragResizeStart
                                || dragMode == dragResizeEnd || dragMode == dragMove || dragMode == dragCopy;
    // A right-button drag temporarily shows 2 s around the time being dragged. At 1000 pixels
    // wide, one pixel then equals 2 ms. mouseUp restores the saved view.
    if (fineAdjustable && e.mods.isRightButtonDown())
    {
        savedViewStart = viewStart;
        savedViewEnd = viewEnd;
        savedViewSpan = viewSpan;
        tempZoom = true;
        viewStart = downValue - 1.0;
        viewEnd = downValue + 1.0;
        viewSpan = 2.0;
        calcAllLanes();
    }

    clampViewToTrims();
    repaint();
}

//==============================================================================
void WaveEditor::dragObjects (double delta)
{
    if (dragMode == dragMove)
    {
        if (firstDragStep)
        {
            // The transaction stays in dragStep until finishGesture commits it or drops it.
            dragStep = std::make_unique<RaDatabase::ScopedTransaction> (*RaDatabase::getInstance(), "Cue Move");
            firstDragStep = false;
        }
        // No object leaves the trimmed start or runs past the track's end.
        for (auto* obj : selection)
            if (isEditable (*obj))
                obj->time = juce::jlimit (trimStart, juce::jmax (trimStart, trackLength - obj->duration),
                                          obj->origTime + delta);
        calcAllLanes();
        return;
    }

    // Copy
    if (firstDragStep)
    {
        dragStep = std::make_unique<RaDatabase::ScopedTransaction> (*RaDatabase::getInstance(), "Object Copy");
        firstDragStep = false;
        copies.clear();

        // Iterates a snapshot of selection. The originals are deselected, objects takes ownership
        // of each copy, and copies keeps raw pointers to them.
        const auto sources = selection;
        for (auto* source : sources)
        {
            auto copy = cloneForCopy (*source);
            if (copy == nullptr)
                continue;
            source->selectObj (false);
            copies.push_back (copy.get());
            objects.push_back (std::move (copy));
        }
    }
    for (auto* copy : copies)
        copy->time = juce::jlimit (0.0, juce::jmax (0.0, trackLength - copy->duration), copy->origTime + delta);
    calcAllLanes();
}

void WaveEditor::mouseDrag (const juce::MouseEvent& e)
{
    // Events with no horizontal movement since the press are ignored. dragged marks that a real
    // drag happened, which finishGesture needs before it writes anything.
    if (dragMode == dragNone || e.getDistanceFromDragStartX() == 0)
        return;

    dragged = true;
    const auto x = e.x;
    const auto W = juce::jmax (1, getWidth());
    // Converts the pixel offset to seconds at the current view scale. Example: 50 pixels on a
    // 1000-pixel width showing 20 s gives 1 s. W is at least 1 to avoid dividing by zero.
    const auto D = (double) (x - downX) / W * viewSpan;

    switch (dragMode)
    {
        case dragOverviewLeft:
        {
            const auto t = playerMode ? trimStart + (double) x / W * (trackLength - trimStart - trimEnd)
                                      : (double) x / W * trackLength;
            // The left edge stays at least 1 s before viewEnd. Example: x 250 on a 1000-pixel
            // strip of a 200 s track gives 50 s.
            viewStart = juce::jlimit (0.0, juce::jmax (0.0, viewEnd - 1.0), t);
            viewSpan = viewEnd - viewStart;
            calcAllLanes();
            break;
        }
        case dragOverviewRight:
        {
            const auto t = playerMode ? trimStart + (double) x / W * (trackLength - trimStart - trimEnd)
                                      : (double) x / W * trackLength;
            // The right edge stays at least 1 s after viewStart and no later than the track's end.
            viewEnd = juce::jlimit (juce::jmin (trackLength, viewStart + 1.0), trackLength, t);
            viewSpan = viewEnd - viewStart;
            calcAllLanes();
            break;
        }
        case dragOverviewMove:
        {
            // In player mode the window stays inside the trimmed part, keeping its span.
            const auto low = playerMode ? trimStart : 0.0;
            const auto high = playerMode ? trackLength - trimEnd : trackLength;
            // The offset is scaled to the strip's range, not to the view, because the window moves
            // across the whole strip.
            viewStart = juce::jlimit (low, juce::jmax (low, high - viewSpan),
                                      downValue + (double) (x - downX) / W * (high - low));
            viewEnd = viewStart + viewSpan;
            calcAllLanes();
            break;
        }
        case dragMove:
        case dragCopy:
            dragObjects (D);
            break;

        case dragResizeStart:
        {
            auto& obj = *draggedObject;
            const auto end = downValue + downDuration;
            obj.time = downValue + D;
            obj.duration = downDuration - D;
            // The end stays fixed. Example: start 10 and duration 5 (end 15) with D = 4.95 leaves
            // 0.05 s, so the duration becomes minimumDuration and the start becomes just under
            // 14.9.
            if (obj.duration < minimumDuration)
            {
                obj.duration = minimumDuration;
                obj.time = end - minimumDuration;
            }
            // Clamping to 0 keeps the end fixed by giving the object a duration equal to the end
            // time.
            if (obj.time < 0) // never before the track's start
            {
                obj.time = 0;
                obj.duration = end;
            }
            limitFades (obj, trackLength);
            calcAllLanes();
            break;
        }
        case dragResizeEnd:
        {
            auto& obj = *draggedObject;
            // downValue - obj.time is the duration at the press, since the start does not move.
            // The result lies between minimumDuration and the time left to the track's end.
            obj.duration = juce::jmin (juce::jmax (minimumDuration, downValue - obj.time + D), trackLength - obj.time);
            limitFades (obj, trackLength);
            calcAllLanes();
            break;
        }
        case dragFadeIn:
        case dragFadeOut:
        {
            auto& obj = *draggedObject;
            auto& fade = dragMode == dragFadeIn ? obj.fadeIn : obj.fadeOut;
            fade = juce::jlimit (0.0, fadeLimit (obj, trackLength), downValue - obj.time + D);
            break;
        }
        case dragPlayhead:
        {
            // The position is clamped to the track, stored, and passed to RaTracks; unless
            // read-only, each existing player then gets play (0).
            const auto p = juce::jlimit (0.0, trackLength, downValue + D);
            playPosition = lastScrubPosition = p;
            RaTracks::setCurrentTime (p);
            if (! readOnly)
                for (auto* player : { filePlayer, filePlayerB })
                    if (player != nullptr)
                        player->play (0);
            break;
        }
        case dragBand:
        {
            if (! e.mods.isShiftDown())
                deselectAll();
            // Without Shift the selection is rebuilt at every step. JUCE's two-point Rectangle is
            // normalised, so the band can be dragged in any direction. Each object whose drawnArea
            // touches the band is selected.
            bandSize = e.getPosition() - bandOrigin;
            const auto band = juce::Rectangle<int> (bandOrigin, e.getPosition());
            for (auto& obj : objects)
            {
                const auto& a = obj->drawnArea;
                if (! isEditable (*obj) || a.x2 < (float) band.getX() || a.x1 > (float) band.getRight()
                    || a.y2 < (float) band.getY() || a.y1 > (float) band.getBottom())
                    continue;
                obj->selectObj (true);
                if (std::find (selection.begin(), selection.end(), obj.get()) == selection.end())
                    selection.push_back (obj.get());
                obj->origTime = obj->time;
            }
            break;
        }
        case dragTrimStart:
            // lastScrubPosition takes the raw, unclamped time.
            lastScrubPosition = downValue + D;
            // The trimmed part never ends before it starts.
            trimStart = juce::jlimit (0.0, juce::jmax (0.0, trackLength - trimEnd), downValue + D);
            break;

        case dragTrimEnd:
            lastScrubPosition = downValue + D;
            // Converts the handle's time back into a trim from the end. Example: on a 200 s track,
            // a handle at 180 s gives trimEnd 20.
            trimEnd = juce::jlimit (0.0, juce::jmax (0.0, trackLength - trimStart), trackLength - (downValue + D));
            break;

        default:
            break;
    }

    clampViewToTrims();
    repaint();
}

//==============================================================================
void WaveEditor::finishGesture()
{
    // This switch runs even after a plain click, so the trims are written and the playhead stops.
    switch (dragMode)
    {
        case dragTrimStart:
        case dragTrimEnd:
            if (lightShowId != -1)
            {
                // An unchanged value writes nothing, so a click on a handle is no undo step.
                LightShowModel lightShow (lightShowId);
                if (dragMode == dragTrimStart)
                    lightShow.setFloatField ("TrimStart", (float) trimStart);
                else
                    lightShow.setFloatField ("TrimEnd", (float) trimEnd);
            }
            for (auto* player : { filePlayer, filePlayerB })
                if (player != nullptr)
                    player->setTrimTimes (trimStart, trimEnd);
            break;

        case dragPlayhead:
            RaTracks::setCurrentTime (playPosition);
            RaTracks::stop (0);
            break;

        default:
            break;
    }

    if (! dragged)
    {
        dragStep.reset(); // nothing moved: no step
        return;
    }

    switch (dragMode)
    {
        // Saves every editable selected object, commits the one step opened on the first drag
        // step, then reloads from the database.
        case dragMove:
            for (auto* obj : selection)
                if (isEditable (*obj))
                    obj->saveToDb();
            if (dragStep != nullptr)
                dragStep->commit();
            refreshFromDb (false);
            break;

        case dragResizeStart:
        case dragResizeEnd:
        case dragFadeIn:
        case dragFadeOut:
            if (draggedObject != nullptr)
                draggedObject->saveToDb();
            refreshFromDb (false);
            break;

        case dragCopy:
            for (auto* copy : copies)
                copy->saveToDb();
            if (dragStep != nullptr)
                dragStep->commit();
            // The copies become the selection before the reload.
            selection = copies;
            refreshFromDb (false);
            break;

        default:
            break;
    }

    // Drops any transaction still held, committed or not.
    dragStep.reset();
}

void WaveEditor::mouseUp (const juce::MouseEvent&)
{
    // finishGesture runs first because it reads dragMode, draggedObject and copies, which are
    // cleared below.
    finishGesture();

    dragMode = dragNone;
    draggedObject = nullptr;
    copies.clear();
    if (tempZoom)
    {
        viewStart = savedViewStart;
        viewEnd = savedViewEnd;
        viewSpan = savedViewSpan;
        tempZoom = false;
        calcAllLanes();
    }
    setMouseCursor (juce::MouseCursor::NormalCursor);
    clampViewToTrims();
    repaint();
}

//==============================================================================
void WaveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    layoutObjects();

    // In editing mode a double click on a memo opens its dialog. Anywhere else it moves the
    // playhead.
    if (! readOnly)
        for (auto& obj : objects)
            if (auto* memo = dynamic_cast<TimelineMemo*> (obj.get()); memo != nullptr && isOnBody (*memo, e.x, e.y))
            {
                editMemo (*memo);
                return;
            }

    const auto W = juce::jmax (1, getWidth());
    // The time is measured from the trimmed start. Example: 1000 pixels showing 10..30, x 500 and
    // trimStart 5 give 20 - 5 = 15.
    const auto p = juce::jlimit (0.0, trackLength, (double) e.x / W * viewSpan + viewStart - trimStart);
    playPosition = p;
    RaTracks::setCurrentTime (p);
    repaint();
}

void WaveEditor::editMemo (TimelineMemo& memo)
{
    MemoFields fields;
    fields.name = memo.shortName;
    fields.text = memo.memoText;
    // A "[LEFT]" prefix in the stored text marks style 1. The dialog gets the text without its six
    // characters, and the prefix is added back on save.
    fields.style = fields.text.startsWith ("[LEFT]") ? 1 : 0;
    if (fields.style == 1)
        fields.text = fields.text.substring (6);
    fields.countIn = memo.countIn;
    fields.startMidiEventId = memo.startMidiEventId;
    fields.endMidiEventId = memo.endMidiEventId;

    if (! memoDialogs().askForMemo ("Edit the memo:", fields, false))
        return;

    auto& db = *RaDatabase::getInstance();
    RaDatabase::ScopedTransaction step (db, "Edit Memo");
    // The dialog's result is written straight to the row rather than through
    // TimelineMemo::saveToDb. A chunk id of -1 is stored as NULL, and the reload then rebuilds the
    // memo.
    ShowMemoModel model (memo.dbId);
    model.setStringField ("ShortName", fields.name);
    model.setStringField ("Memo", (fields.style != 0 ? "[LEFT]" : "") + fields.text);
    model.setIntField ("CountIn", fields.countIn);
    for (auto [column, chunk] : { std::pair { "StartMidiEventID", fields.startMidiEventId },
                                  std::pair { "EndMidiEventID", fields.endMidiEventId } })
    {
        if (chunk == -1)
            model.setFieldNull (column);
        else
            model.setIntField (column, chunk);
    }
    step.commit();
    refreshFromDb (false);
}

//==============================================================================
void WaveEditor::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Does nothing until audio with a length is loaded.
    if (! (thumbnail->getTotalLength() > 0) || trackLength <= 0)
        return;

    const auto W = juce::jmax (1, getWidth());
    const auto delta = (double) (wheel.deltaX + wheel.deltaY);

    // The upper 80% zooms around the mouse; the lower part scrolls. The span changes by a tenth of
    // itself per wheel unit, between 1 s (or the track length when shorter) and the track length.
    // Example: span 20, delta 1, view starting at 100, mouse at mid-width: 110 s stays under the
    // mouse and the view becomes 101..119.
    if (e.y < getHeight() * 80 / 100)
    {
        const auto m = (double) e.x / W;
        const auto oldStart = viewStart, oldSpan = viewSpan;
        const auto S = juce::jlimit (juce::jmin (1.0, trackLength), trackLength, viewSpan - delta * viewSpan / 10.0);
        const auto newStart = m * oldSpan + oldStart - m * S;
        const auto newEnd = (1.0 - m) * S + m * oldSpan + oldStart;
        viewStart = juce::jlimit (0.0, juce::jmax (0.0, newEnd - 1.0), newStart);
        viewEnd = juce::jlimit (juce::jmin (trackLength, viewStart + 1.0), trackLength, newEnd);
        // The mapping uses the span: it must be the one shown after the limits.
        viewSpan = viewEnd - viewStart;
        calcAllLanes();
    }
    else
    {
        const auto width = viewEnd - viewStart;
        // Scrolls by a tenth of the width per wheel unit, keeping the width and staying inside the
        // track.
        viewStart = juce::jlimit (0.0, juce::jmax (0.0, trackLength - width), width * delta / 10.0 + viewStart);
        viewEnd = viewStart + width;
        calcAllLanes();
    }

    clampViewToTrims();
    repaint();
}

//==============================================================================
bool WaveEditor::isInterestedInDragSource (const SourceDetails& details)
{
    // A read-only preview, or no lightshow, takes no cues.
    if (details.description.toString() != "VOVIR Preset" || readOnly || lightShowId == -1)
        return false;
    // Shows the insertion mark until itemDragMove finds the pointer over an object.
    dropIndicator = true;
    return true;
}

// While dragging, only the object under the pointer is selected. It hides the drop mark, so the
// drop will retarget that object instead of adding a cue.
void WaveEditor::itemDragMove (const SourceDetails& details)
{
    layoutObjects();
    deselectAll();

    const auto x = details.localPosition.x, y = details.localPosition.y;
    dropIndicator = true;
    for (auto& obj : objects)
        if (isOnBody (*obj, x, y))
        {
            obj->selectObj (true);
            selection.push_back (obj.get());
            dropIndicator = false;
            break;
        }
    dropX = x;
    repaint();
}

void WaveEditor::itemDragExit (const SourceDetails&)
{
    dropIndicator = false;
    repaint();
}

void WaveEditor::itemDropped (const SourceDetails& details)
{
    dropIndicator = false;
    dropPreset (details);
    repaint();
}

void WaveEditor::dropPreset (const SourceDetails& details)
{
    juce::String bank, preset;
    bool bankHasOff = false;
    // The preset comes from the song editor's current selection, not from the drag description.
    if (auto* editor = dynamic_cast<SongEditor*> (songEditor))
        editor->getCurrentSelection (bank, preset, bankHasOff);
    if (bank.isEmpty() || preset.isEmpty())
        return;

    layoutObjects();
    const auto x = details.localPosition.x, y = details.localPosition.y;
    const auto overObject =
        std::any_of (objects.begin(), objects.end(), [&] (const auto& obj) { return isOnBody (*obj, x, y); });
    auto& db = *RaDatabase::getInstance();

    if (overObject)
    {
        // The cues under the drop take the preset, all in one undo step.
        RaDatabase::ScopedTransaction step (db, "Cue Preset");
        // selection holds the object itemDragMove found. Any object there is marked valid, but
        // only cues take the preset.
        for (auto* obj : selection)
        {
            obj->valid = true;
            auto* cue = dynamic_cast<TimelineCue*> (obj);
            if (cue == nullptr)
                continue;
            cue->bankName = bank;
            cue->presetName = preset;
            cue->calcLabelWidth();
            if (bankHasOff && cue->duration <= 0)
                cue->duration = juce::jmin (4.0, juce::jmax (minimumDuration, trackLength - cue->time));
            cue->saveToDb();
        }
        step.commit();
        refreshFromDb (false);
        return;
    }

    const auto W = juce::jmax (1, getWidth());
    dropX = x;
    // The drop time is counted from the track's start at the view's scale and clamped to the
    // track.
    dropTime = juce::jlimit (0.0, juce::jmax (0.0, trackLength), (double) x / W * viewSpan + viewStart);
    // A timed cue dropped near the end stops at the track's end.
    const auto duration = bankHasOff ? juce::jmax (0.0, juce::jmin (4.0, trackLength - dropTime)) : 0.0;

    // The new cue gets no fades; the reload then builds its TimelineCue from the row.
    db.execQuery (formatSql (
        "INSERT INTO VovirCues(LightShowID,BankName,PresetName,CueTime,CueDuration,FadeInTime,"
        "FadeOutTime) VALUES(%d,'%s','%s', %f, %f, %f, %f)",
        { lightShowId, cleanedForDb (bank), cleanedForDb (preset), (float) dropTime, (float) duration, 0.0f, 0.0f }));
    refreshFromDb (false);
}
