// The show timeline's gestures: mouse presses, drags, double clicks and the
// wheel, tracks dropped from the track library, and keys.

#include "show/SetTimeline.h"

#include "data/DbModels.h"
#include "ui/PerformanceLock.h"

#include <algorithm>
#include <cmath>

//==============================================================================
void SetTimeline::pressAt (juce::Point<int> p, bool shift)
{
    // In list mode, a press right of the overview zone's left edge only ever works on the overview
    // band. Within 10 pixels of its top or bottom edge it resizes that edge, and inside it moves
    // the band. Elsewhere dragMode stays as it was, so no gesture starts.
    if (! gridMode && p.x > overviewZoneLeft())
    {
        if (std::abs (p.y - overviewTop) <= 10)
        {
            dragMode = 1;
        }
        else if (std::abs (p.y - (overviewTop + overviewHeight)) <= 10)
        {
            dragMode = 2;
        }
        else if (p.y > overviewTop && p.y < overviewTop + overviewHeight)
        {
            dragMode = 3;
            // A band move is measured from the press: dragTo adds the pointer's offset from
            // dragStartY to the view start kept here.
            dragStartViewStart = viewStart;
            dragStartY = p.y;
        }
        return;
    }

    // A plain press clears the selection and renumbers playOrder to the positions 0, 1, 2, …, so
    // the move keys always see whole numbers. A shift press keeps both.
    for (int i = 0; i < (int) songs.size(); ++i)
    {
        if (! shift)
        {
            songs[(size_t) i]->selected = false;
            songs[(size_t) i]->playOrder = (float) i;
        }
    }

    const int hit = songIndexAt (p);
    if (hit >= 0)
    {
        songs[(size_t) hit]->selected = true;
        // Shift selects the range from the anchor to the hit, added to what was already selected;
        // anchor 2 and hit 5 select 2 through 5. Only a plain press moves the anchor, so repeated
        // shift presses all extend from the same song.
        if (shift && anchorIndex >= 0 && anchorIndex < (int) songs.size())
            for (int i = std::min (anchorIndex, hit); i <= std::max (anchorIndex, hit); ++i)
                songs[(size_t) i]->selected = true;
        if (autoZoom)
            zoomToSong (hit);
        dragMode = 4;
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        if (! shift)
            anchorIndex = hit;
    }

    updateSelectionRange();
    doRedraw (false);
    repaint();
}

void SetTimeline::dragTo (juce::Point<int> p)
{
    moved = true;
    // Height is at least 1, so a component of zero height never divides by zero.
    const double h = std::max (1, getHeight());

    switch (dragMode)
    {
        case 1:
            // Pointer height maps onto the whole show: with height 600 and a 1200 s show, y 150
            // puts the top edge at 300 s. The edge is kept between 0 and 5 s before the view's
            // end.
            viewStart = std::max (0.0, std::min (p.y / h * totalLength, viewEnd - 5.0));
            viewLength = viewEnd - viewStart;
            ruler->setRange (viewStart, viewEnd);
            break;

        case 2:
            viewEnd = std::min (totalLength, std::max (p.y / h * totalLength, viewStart + 5.0));
            viewLength = viewEnd - viewStart;
            ruler->setRange (viewStart, viewEnd);
            break;

        case 3:
            // The band is moved by the pointer's offset since the press, in show time. Dragging 60
            // px over 600 px of a 1200 s show moves it 120 s, clamped so it stays inside the show.
            viewStart = std::max (
                0.0, std::min (dragStartViewStart + (p.y - dragStartY) / h * totalLength, totalLength - viewLength));
            viewEnd = viewStart + viewLength;
            ruler->setRange (viewStart, viewEnd);
            break;

        case 4:
        {
            // The target is the first unselected box under the pointer, so passing over the
            // dragged songs themselves moves nothing.
            int t = -1;
            for (int i = 0; i < (int) songs.size() && t == -1; ++i)
            {
                const auto b = boxBounds (i);
                if (! songs[(size_t) i]->selected && b.getX() < p.x && p.x <= b.getRight() && b.getY() <= p.y
                    && p.y <= b.getBottom())
                    t = i;
            }

            if (t != -1 && firstSelected != -1)
            {
                const int first = firstSelected, last = lastSelected;
                // Dragging down, the block is moved from its last song first, so the last lands on
                // t and the others follow directly above it. For selected 2..3 and t 6 this is
                // moveSong (3, 6), then moveSong (2, 5). Moving a later song never shifts the
                // earlier ones still to be moved.
                if (t >= first)
                {
                    if (t != last)
                        for (int j = last; j >= first; --j)
                            moveSong (j, t + j - last);
                }
                else if (t != first)
                {
                    // Dragging up mirrors this from the first song: selected 4..5 and t 1 give
                    // moveSong (4, 1), then moveSong (5, 2).
                    for (int j = first; j <= last; ++j)
                        moveSong (j, t + j - first);
                }

                insertIndex = t;
                doRedraw (true);
                updateSelectionRange();
                // The anchor follows the block's new first song, so a later shift press extends
                // from where the block now is.
                anchorIndex = firstSelected;
            }
            break;
        }

        default:
            break;
    }

    doRedraw (false);
    repaint();
}

void SetTimeline::releaseMouse()
{
    // The running order is written only when songs were being dragged and at least one drag event
    // arrived; a click alone saves nothing.
    if (dragMode == 4 && moved)
        saveAllToDb();

    dragMode = 0;
    moved = false;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    doRedraw (false);
    repaint();
}

void SetTimeline::doubleClickAt (juce::Point<int> p)
{
    // In list mode a double click on a box's icon band, 5 to 28 px above its bottom, toggles a
    // setting instead of choosing the song. The left icon, 4 to 27 px from the left edge, is
    // AutoStart, and the right one, at the same distance from the right edge, is Loop.
    for (auto& song : songs)
    {
        if (gridMode)
            break;

        // Uses the box's current bounds, unlike songIndexAt, which uses a moving box's
        // destination.
        const auto b = song->getBounds();
        const int x = p.x - b.getX();
        const int y = p.y - b.getY();
        const bool inIconBand = y >= b.getHeight() - 28 && y <= b.getHeight() - 5;
        if (inIconBand && x >= 4 && x <= 27)
        {
            // The icon shows what was saved: a write that failed leaves it as it was.
            SetElementModel element (song->elementId);
            element.setIntField ("AutoStart", song->autoStart ? 0 : 1);
            song->autoStart = element.getIntField ("AutoStart") == 1;
            song->repaint();
            return;
        }
        if (inIconBand && x >= b.getWidth() - 28 && x <= b.getWidth() - 5)
        {
            SetElementModel element (song->elementId);
            element.setIntField ("Loop", song->loop ? 0 : 1);
            song->loop = element.getIntField ("Loop") == 1;
            song->repaint();
            return;
        }
    }

    // Anywhere else in a box, the song is chosen without starting playback.
    if (const int hit = songIndexAt (p); hit >= 0)
        chooseSong (hit, false);
}

void SetTimeline::chooseSong (int index, bool playNow)
{
    if (index < 0 || index >= (int) songs.size())
        return;

    for (int i = 0; i < (int) songs.size(); ++i)
        songs[(size_t) i]->selected = i == index;
    updateSelectionRange();

    // Choosing the current song again only changes the selection: nothing is requested and nothing
    // zooms.
    if (index != getCurrentIndex())
    {
        requestSong (index, playNow);
        if (autoZoom)
            zoomToSong (index);
    }
    repaint();
}

void SetTimeline::wheelAt (juce::Point<int> p, float delta)
{
    const double d = delta;
    const double h = std::max (1, getHeight());
    const double len = viewEnd - viewStart;
    double start = viewStart, end = viewEnd;

    // The left nine tenths zoom around the pointer, and the right tenth scrolls. Zooming keeps the
    // show time under the pointer fixed. For a view of 0 to 100 s, the pointer halfway (r 0.5) and
    // delta 1 give n 90, so the view becomes 5 to 95 s, never shorter than 10 s.
    if (p.x < getWidth() * 9 / 10)
    {
        const double r = p.y / h;
        const double n = std::max (1.0, std::min (len - d * len / 10.0, totalLength));
        start = viewStart + r * len - r * n;
        end = viewStart + r * len + (1.0 - r) * n;
        start = std::max (0.0, std::min (start, end - 10.0));
        end = std::min (totalLength, std::max (end, start + 10.0));
    }
    else
    {
        // Scrolling moves the view a tenth of its length per unit of delta, clamped so it stays
        // inside the show.
        start = std::max (0.0, std::min (viewStart + d * len / 10.0, totalLength - len));
        end = start + viewLength;
    }

    setView (start, end);
    ruler->setRange (viewStart, viewEnd);
    doRedraw (false);
    repaint();
}

//==============================================================================
void SetTimeline::mouseMove (const juce::MouseEvent& e)
{
    // The cursor uses the same zones as pressAt, so it shows which gesture a press would start.
    if (gridMode || e.x <= overviewZoneLeft())
    {
        setMouseCursor (juce::MouseCursor::NormalCursor);
        return;
    }

    if (std::abs (e.y - overviewTop) <= 10)
        setMouseCursor (juce::MouseCursor::TopEdgeResizeCursor);
    else if (std::abs (e.y - (overviewTop + overviewHeight)) <= 10)
        setMouseCursor (juce::MouseCursor::BottomEdgeResizeCursor);
    else if (e.y > overviewTop && e.y < overviewTop + overviewHeight)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else
        setMouseCursor (juce::MouseCursor::NormalCursor);
}

void SetTimeline::mouseDown (const juce::MouseEvent& e)
{
    grabKeyboardFocus();
    // The popup button opens a menu only over a song; elsewhere it acts as an ordinary press.
    if (e.mods.isPopupMenu() && songIndexAt (e.getPosition()) >= 0)
    {
        showSongMenu (e.getPosition());
        return;
    }
    pressAt (e.getPosition(), e.mods.isShiftDown());
}

void SetTimeline::showSongMenu (juce::Point<int> p)
{
    const int hit = songIndexAt (p);
    if (hit < 0)
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Timecode start hour...");
    // Without a runner the result is 0, so the hour is never edited.
    if ((runPopupMenu != nullptr ? runPopupMenu (menu) : 0) == 1)
        editTimecodeHour (hit);
}

void SetTimeline::mouseDrag (const juce::MouseEvent& e)
{
    dragTo (e.getPosition());
}

void SetTimeline::mouseUp (const juce::MouseEvent&)
{
    releaseMouse();
}

void SetTimeline::mouseDoubleClick (const juce::MouseEvent& e)
{
    doubleClickAt (e.getPosition());
}

void SetTimeline::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // Horizontal and vertical wheel movement are added, so either axis zooms or scrolls.
    wheelAt (e.getPosition(), wheel.deltaX + wheel.deltaY);
}

//==============================================================================
bool SetTimeline::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const bool alt = key.getModifiers().isAltDown();
    const int code = key.getKeyCode();

    // Moving the highlight stays; choosing, reordering and deleting songs are
    // refused while the performance lock is on.
    const bool edits = code == juce::KeyPress::returnKey || code == juce::KeyPress::deleteKey
                       || (alt && (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey));
    // A refused edit key returns true, so it counts as handled.
    if (edits && ! performanceLock().allowsEditing (this))
        return true;

    if (code == juce::KeyPress::returnKey)
    {
        // Return requests each selected song that is not current, in running order. It returns
        // false, leaving the key unconsumed.
        for (int i = 0; i < (int) songs.size(); ++i)
            if (songs[(size_t) i]->selected && i != getCurrentIndex())
                requestSong (i, false);
        return false;
    }
    if (code == juce::KeyPress::upKey)
    {
        // Alt with an arrow reorders the selection. A plain arrow only moves the highlight,
        // loading nothing.
        if (alt)
            moveSelectedUp();
        else
            highlightPreviousSong (false, false);
        return true;
    }
    if (code == juce::KeyPress::downKey)
    {
        if (alt)
            moveSelectedDown();
        else
            highlightNextSong (false, false);
        return true;
    }
    if (code == juce::KeyPress::deleteKey)
    {
        deleteSetElement();
        return false;
    }
    return false;
}

//==============================================================================
bool SetTimeline::isInterestedInDragSource (const SourceDetails& details)
{
    // Only drags described as "Song" are accepted.
    return details.description.toString() == "Song";
}

void SetTimeline::itemDragEnter (const SourceDetails& details)
{
    dragHover = true;
    updateDropPosition (details.localPosition);
    repaint();
}

void SetTimeline::itemDragMove (const SourceDetails& details)
{
    updateDropPosition (details.localPosition);
    repaint();
}

void SetTimeline::itemDragExit (const SourceDetails&)
{
    dragHover = false;
    repaint();
}

void SetTimeline::itemDropped (const SourceDetails& details)
{
    dragHover = false;
    updateDropPosition (details.localPosition);
    repaint();

    // The hover is cleared and the indicator updated before the lock check, so a refused drop
    // still removes the indicator.
    if (! performanceLock().allowsEditing (this))
        return;

    // With no show loaded, addTracks is given no track ids.
    if (setId == -1)
    {
        addTracks ({});
        return;
    }

    addTracks (selectedTracksProvider != nullptr ? selectedTracksProvider() : juce::Array<int>());
}

void SetTimeline::updateDropPosition (juce::Point<int> p)
{
    // In an empty show every drop inserts at 0, and the indicator's coordinates are left as they
    // were.
    if (songs.empty())
    {
        insertIndex = 0;
        return;
    }

    auto placeAt = [this] (int index, bool after)
    {
        const auto b = boxBounds (index);
        insertIndex = after ? index + 1 : index;
        if (gridMode)
        {
            dropX = after ? b.getRight() + 4 : b.getX() - 4;
            dropY = b.getY();
            dropLength = b.getHeight();
        }
        else
        {
            dropY = after ? b.getBottom() : b.getY();
            dropX = b.getX();
            dropLength = b.getWidth();
        }
    };

    const int hit = songIndexAt (p);
    // A drop over no box goes after the last song.
    if (hit < 0)
    {
        placeAt ((int) songs.size() - 1, true);
        return;
    }

    const auto b = boxBounds (hit);
    // Grid mode splits a box at its horizontal centre and list mode at its vertical centre; the
    // lower half of box 3 gives insertIndex 4.
    if (gridMode)
        placeAt (hit, p.x >= b.getCentreX());
    else
        placeAt (hit, p.y >= b.getCentreY());
}
