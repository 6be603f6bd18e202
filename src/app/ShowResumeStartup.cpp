// The show in progress: noted while it plays, offered again at the next start
// when the program ended without quitting (killed, crashed, power lost).

#include "app/Globals.h"
#include "app/MainHostWindow.h"
#include "app/ShellState.h"
#include "audio/FilePlayerProcessor.h"
#include "data/DataPaths.h"
#include "data/DbModels.h"
#include "show/SetPlayer.h"

#include <iostream>

void MainHostWindow::noteShowInProgress()
{
    if (exitRequested.load() || setPlayer == nullptr || ! isShowPlayerVisible())
        return;

    // Only the show player's song counts: the song editor plays other tracks in the same player.
    const auto& showTimeline = *setPlayer->timeline;
    const int index = showTimeline.getCurrentIndex();
    const auto& songs = showTimeline.getSongs();
    if (showTimeline.getSetId() < 0 || index < 0 || index >= (int) songs.size())
        return;

    ShowResumeRecorder::Snapshot now;
    now.showId = showTimeline.getSetId();
    now.songIndex = index;
    now.elementId = songs[(size_t) index]->elementId;
    now.songName = songs[(size_t) index]->title;
    now.position = filePlayer != nullptr ? filePlayer->getCurrentPosition() : 0.0;
    now.playing = filePlayer != nullptr && filePlayer->isPlaying();
    if (! resumeRecorder.shouldWrite (now, juce::Time::getMillisecondCounterHiRes()))
        return;

    ShowResumePoint point;
    point.showId = now.showId;
    point.showName = SetModel (now.showId).getStringField ("Name");
    point.songIndex = now.songIndex;
    point.elementId = now.elementId;
    point.songName = now.songName;
    point.position = now.position;
    point.playing = now.playing;
    point.writtenAt = juce::Time::currentTimeMillis();
    resumeWriter->post (point);
}

void MainHostWindow::forgetShowInProgress()
{
    // A window that never finished starting has not offered the record yet: it stays for the next start.
    if (started)
        resumeWriter->clearForQuit();
}

void MainHostWindow::offerToResumeShow()
{
    if (auto point = showresume::askToResume (resumeWriter->getFile(), std::cerr, this))
        resumeShow (*point);
}

bool MainHostWindow::resumeShow (const ShowResumePoint& point)
{
    switchToWindow (setPlayerPanel, point.showId);
    if (setPlayer == nullptr || setPlayer->timeline->getSetId() != point.showId)
        return false;

    auto& showTimeline = *setPlayer->timeline;
    const auto& songs = showTimeline.getSongs();
    if (point.songIndex < 0 || point.songIndex >= (int) songs.size())
        return false;

    showTimeline.loadSong ((unsigned) point.songIndex, true, false, songs[(size_t) point.songIndex]->loop);
    if (showTimeline.getCurrentIndex() != point.songIndex)
        return false;
    RaTracks::setCurrentTime (point.position);

    std::cout << "Resumed " << point.showName << " at song " << (point.songIndex + 1) << " (" << point.songName << ") "
              << showresume::minutesAndSeconds (point.position) << ", ready to play" << std::endl;
    noteShowInProgress();
    return true;
}
