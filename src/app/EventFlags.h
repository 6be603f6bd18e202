#pragma once

#include <atomic>
#include <functional>

/** Transport requests raised from other threads (MIDI input, learnt keys, the
    lighting plug-in's footswitch). Only the main timer reads and clears them. */
extern std::atomic<bool> startEventReceived;
extern std::atomic<bool> rewindEventReceived;
extern std::atomic<bool> nextEventReceived;
extern std::atomic<bool> prevEventReceived;

/** Raises a flag and wakes whoever acts on the flags, so that the request is acted
    on within moments instead of at the main timer's next tick. Any thread; never
    waits (a flag raised without it is acted on at the next tick). */
void raiseEvent (std::atomic<bool>& flag);

/** The same from a thread that must never take a lock or post a message (the
    audio thread, such as the lighting plug-in's footswitch read from its MIDI
    input): it only raises the flag and posts a semaphore; a thread of the
    program's own wakes whoever acts on the flags. */
void raiseEventWithoutLocking (std::atomic<bool>& flag) noexcept;

/** Who acts on the flags when raiseEvent wakes them: called on the message
    thread, soon after a raise. Set and cleared (with nullptr) on the message thread. */
void setEventHandler (std::function<void()> handler);
