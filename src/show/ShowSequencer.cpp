/*
 * Holds a show's running order and drives the backing and click players through ShowPlayers.
 * makeCurrent() tells the owner before and after loading, sets the timecode, loads both players,
 * starts them when asked and queues the follow-on of an AutoStart song. A song requested while
 * another plays waits as the pending song: fadeOutFor() stops the players and keeps it, and
 * playerStopped() or loadPendingIfIdle() later hands it to choose(), which defers to loadChosen
 * when the owner has set one. canLoad() excludes unreadable backing tracks only after preload()
 * has set backingReadable.
 */
#include "show/ShowSequencer.h"

#include "app/StartupSettings.h"
#include "audio/FilePlayerProcessor.h"
#include "audio/TimecodeOutput.h"
#include "editor/LightShowCues.h"

#include <algorithm>

//==============================================================================
ShowPlayers ShowPlayers::program()
{
    // The first player is the backing one and the second the click.
    return { filePlayer, filePlayerB };
}

void ShowPlayers::preload (const std::vector<ShowSong*>& songs) const
{
    // Four parallel vectors with one entry per song in order; a song without a click track passes
    // its empty clickPath.
    std::vector<juce::String> paths, clickPaths;
    std::vector<double> starts, ends;
    for (auto* song : songs)
    {
        paths.push_back (song->audioPath);
        clickPaths.push_back (song->clickPath);
        starts.push_back (song->trimStart);
        ends.push_back (song->trimEnd);
    }

    if (backing != nullptr)
        backing->preloadAudioFiles (paths, starts, ends);
    if (click != nullptr)
        click->preloadAudioFiles (clickPaths, starts, ends);
}

bool ShowPlayers::unreadable (FilePlayerProcessor* player, const juce::String& path, double trimStart, double trimEnd)
{
    // A file that is there but gave no playable track could not be read.
    if (player == nullptr || path.isEmpty() || ! juce::File (path).existsAsFile())
        return false;
    // The transport is looked up by path and trims, so they must match the values given when the
    // song was preloaded.
    auto* transport = player->getTransport (FilePlayerProcessor::sourceKey (path, trimStart, trimEnd));
    // A transport with no length counts as unreadable, just like a missing one.
    return transport == nullptr || transport->getTotalLength() <= 0;
}

void ShowPlayers::load (const ShowSong& song, bool loop) const
{
    if (backing != nullptr)
        backing->loadFile (song.audioPath, song.trimStart, song.trimEnd, loop);
    if (click != nullptr)
    {
        // When the backing player exists but has no transport, the click gets an empty path and so
        // plays nothing.
        const bool backingLoaded = backing == nullptr || backing->hasTransport();
        click->loadFile (backingLoaded ? song.clickPath : juce::String(), song.trimStart, song.trimEnd, loop);
    }
}

void ShowPlayers::play (double fadeInSeconds) const
{
    for (auto* player : { backing, click })
        if (player != nullptr)
            player->play (fadeInSeconds);
}

void ShowPlayers::stop (double fadeOutSeconds) const
{
    for (auto* player : { backing, click })
    {
        if (player == nullptr || ! player->hasTransport())
            continue;
        // Only a playing player gets a fade; with a zero fade, or a player that is not playing,
        // stopNow() ends it at once.
        if (fadeOutSeconds > 0.0 && player->isPlaying())
            player->startFadeOut (fadeOutSeconds);
        else
            player->stopNow();
    }
}

void ShowPlayers::queueFollowOn (const ShowSong& song) const
{
    if (backing != nullptr)
    {
        // The song's cues go with its track, so that they fire from the join
        // sample on, before the song is loaded into the editor.
        const auto rate = backing->getSampleRate() > 0.0 ? backing->getSampleRate() : backing->sampleRate.load();
        // The cues span the untrimmed track: trims of 2 and 3 with a duration of 180 give 185 s,
        // and an unknown duration of 0 passes 0.
        const auto trackLength = song.duration > 0.0 ? song.trimStart + song.duration + song.trimEnd : 0.0;
        backing->queueFollowOn (song.audioPath, song.trimStart, song.trimEnd, song.loop,
                                LightShowCues::compile (song.lightShowId, rate, trackLength),
                                LightShowCues::sourceOf (song.lightShowId, song.audioPath));
    }
    if (click != nullptr)
        click->queueFollowOn (song.clickPath, song.trimStart, song.trimEnd, song.loop);
}

void ShowPlayers::cancelFollowOn() const
{
    for (auto* player : { backing, click })
        if (player != nullptr)
            player->cancelFollowOn();
}

//==============================================================================
ShowSequencer::ShowSequencer()
{
    // The default pair; an owner can replace this function with its own players.
    players = [] { return ShowPlayers::program(); };
}

void ShowSequencer::setSongs (std::vector<ShowSong*> newSongs)
{
    // The indices are kept as they are, so the new list must keep them meaningful.
    songs = std::move (newSongs);
}

void ShowSequencer::reorderSongs (std::vector<ShowSong*> newSongs)
{
    // Finds a song by its address, not by its contents.
    auto indexIn = [&newSongs] (const ShowSong* song) -> int
    {
        if (song == nullptr)
            return -1;
        auto found = std::find (newSongs.begin(), newSongs.end(), song);
        return found == newSongs.end() ? -1 : (int) (found - newSongs.begin());
    };

    // Both songs are taken from the old list before it is replaced, because the indices refer to
    // the old order.
    auto* currentSong = currentIndex >= 0 && currentIndex < (int) songs.size() ? songs[(size_t) currentIndex] : nullptr;
    auto* pendingSong = pendingIndex >= 0 && pendingIndex < (int) songs.size() ? songs[(size_t) pendingIndex] : nullptr;
    // An index outside the list (a song not yet rebuilt) stays as it was.
    if (currentSong != nullptr)
        currentIndex = indexIn (currentSong);
    if (pendingSong != nullptr)
        pendingIndex = indexIn (pendingSong);
    songs = std::move (newSongs);
}

void ShowSequencer::clearPending() noexcept
{
    pendingIndex = -1;
    pendingPlay = false;
}

//==============================================================================
void ShowSequencer::preload()
{
    // players() is called once, so that preloading and the checks below see the same pair.
    const auto p = players();
    p.preload (songs);

    // The unreadable sets are rebuilt from this preload alone.
    unreadableBacking.clear();
    unreadableClick.clear();
    for (auto* song : songs)
    {
        // Paths are kept rather than songs, so every song sharing an unreadable file is marked.
        if (ShowPlayers::unreadable (p.backing, song->audioPath, song->trimStart, song->trimEnd))
            unreadableBacking.addIfNotAlreadyThere (song->audioPath);
        if (ShowPlayers::unreadable (p.click, song->clickPath, song->trimStart, song->trimEnd))
            unreadableClick.addIfNotAlreadyThere (song->clickPath);
    }
    applyTrackChecks();
}

void ShowSequencer::applyTrackChecks()
{
    for (auto* song : songs)
    {
        // Before any preload, every backing track counts as readable.
        song->backingReadable = ! unreadableBacking.contains (song->audioPath);
        song->clickProblem = {};
        if (song->clickPath.isNotEmpty())
        {
            // A missing click file is checked anew on each call, while "cannot be read" comes only
            // from the last preload.
            if (! juce::File (song->clickPath).existsAsFile())
                song->clickProblem = "missing";
            else if (unreadableClick.contains (song->clickPath))
                song->clickProblem = "cannot be read";
        }
    }
}

bool ShowSequencer::canLoad (int index) const
{
    return index >= 0 && index < (int) songs.size() && songs[(size_t) index]->backingReadable;
}

int ShowSequencer::loadableFrom (int from, int step, bool wrap) const
{
    // With no songs the loop does not run and -1 comes back, so the wrap never takes a modulo of
    // zero.
    const int n = (int) songs.size();
    for (int k = 0; k < n; ++k)
    {
        // Each song is tried at most once. With wrap the index is folded into range (n 5, from 4,
        // step 1 tries 4, 0, 1, 2, 3); without it, the search stops at the first index past either
        // end.
        int i = from + k * step;
        if (wrap)
            i = ((i % n) + n) % n;
        else if (i < 0 || i >= n)
            return -1;
        if (canLoad (i))
            return i;
    }
    return -1;
}

bool ShowSequencer::wouldLoad (int index, bool force) const
{
    if (index < 0 || index >= (int) songs.size() || (! force && index == currentIndex))
        return false;
    // A song whose backing track cannot be read is never made current: its click
    // would play alone.
    return canLoad (index);
}

//==============================================================================
void ShowSequencer::makeCurrent (int index, bool playNow, bool loop)
{
    // An index out of range changes nothing, not even currentIndex.
    if (index < 0 || index >= (int) songs.size())
        return;

    // Set before the callbacks, so they already see the new current song.
    currentIndex = index;
    if (onSongLoading != nullptr)
        onSongLoading (index);
    // The timecode numbers songs from 1.
    if (timecodeOutput != nullptr)
        timecodeOutput->setSong (index + 1, showStartOf (index), songs[(size_t) index]->timecodeHour);

    const auto p = players();
    p.load (*songs[(size_t) index], loop);

    if (onSongLoaded != nullptr)
        onSongLoaded (index);

    // Playback starts only after onSongLoaded, so the owner can prepare first.
    if (playNow)
        p.play (0.0);

    // Queued even when not playing, so an AutoStart song that is started later still hands over.
    queueFollowOn (index);
}

void ShowSequencer::loadSong (int index, bool force, bool playNow, bool loop)
{
    if (wouldLoad (index, force))
        makeCurrent (index, playNow, loop);
}

void ShowSequencer::queueFollowOn (int index)
{
    const auto p = players();
    // A follow-on needs both players; without either, nothing is cancelled or queued.
    if (p.backing == nullptr || p.click == nullptr)
        return;
    // Any earlier follow-on is dropped first, so a song that is not AutoStart leaves none queued.
    p.cancelFollowOn();

    // An AutoStart song goes on into the next one on the audio thread, from the
    // frame after its last one; the end is then announced as before and the next
    // song is made current without restarting its tracks.
    if (index < 0 || index >= (int) songs.size() || ! songs[(size_t) index]->autoStart)
        return;
    // The search wraps, so the last AutoStart song hands over to the first loadable song.
    const int next = loadableFrom (index + 1, 1, true);
    if (next == -1 || ! songs[(size_t) next]->fileExists)
        return; // a missing track is offered to be located when its song loads

    if (timecodeOutput != nullptr)
        timecodeOutput->setSongAfterHandOver (next + 1, showStartOf (next), songs[(size_t) next]->timecodeHour);
    p.queueFollowOn (*songs[(size_t) next]);
}

double ShowSequencer::showStartOf (int index) const
{
    double start = 0.0;
    // Sums the durations before the song: durations of 180 and 200 put the third song at 380 s. An
    // index past the end sums the whole list.
    for (int i = 0; i < index && i < (int) songs.size(); ++i)
        start += songs[(size_t) i]->duration;
    return start;
}

//==============================================================================
void ShowSequencer::requestSong (int index, bool playNow)
{
    // A song that cannot be loaded is ignored, and the current one keeps playing.
    if (! canLoad (index))
        return;

    fadeOutFor (index, playNow);
    loadPendingIfIdle();
}

void ShowSequencer::fadeOutFor (int index, bool playNow)
{
    players().stop (fadeTime);
    // A new request replaces any song already pending.
    pendingIndex = index;
    pendingPlay = playNow;
}

void ShowSequencer::loadPendingIfIdle()
{
    // Without a loaded backing track no stop can complete, so no stopped event
    // would ever come: load the chosen song now instead of waiting for one.
    const auto p = players();
    if (pendingIndex != -1 && (p.backing == nullptr || ! p.backing->hasTransport()))
        takePending();
}

void ShowSequencer::takePending()
{
    // Copied and cleared before choose(), so a load that causes another stop or request starts
    // with no pending song.
    const int index = pendingIndex;
    const bool play = pendingPlay;
    clearPending();
    if (index >= 0 && index < (int) songs.size())
        choose (index, false, play, songs[(size_t) index]->loop);
}

void ShowSequencer::playerStopped()
{
    const auto p = players();
    // Only a stop with a song pending loads it; a plain stop leaves the current song as it is.
    if (p.backing != nullptr && ! p.backing->isPlaying() && pendingIndex != -1)
        takePending();
}

void ShowSequencer::songEnded()
{
    if (currentIndex < 0 || currentIndex >= (int) songs.size())
        return;

    const int finished = currentIndex;
    // The search starts after the finished song and wraps; when no other song can load, the
    // finished song itself is found again.
    const int next = loadableFrom (finished + 1, 1, true);
    // Forced, so that it loads even when it is the current song; it starts only when the song that
    // ended was AutoStart.
    if (next != -1)
        choose (next, true, songs[(size_t) finished]->autoStart, songs[(size_t) next]->loop);
}

void ShowSequencer::choose (int index, bool force, bool playNow, bool loop)
{
    if (loadChosen != nullptr)
        loadChosen (index, force, playNow, loop);
    else
        loadSong (index, force, playNow, loop);
}
