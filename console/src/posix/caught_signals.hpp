// SPDX-License-Identifier: MIT
// The signals that the key wait catches: every one whose default action
// would end or stop the process, and SIGCONT. A handler records them; they
// are blocked but while the wait sleeps, which is where they come in, and
// the wait then takes what came and acts on it. Nothing here knows of the
// terminal: whoever ends or stops the process by a signal restores the
// terminal first. The state of it all is in caught_signals.cpp alone, as
// the handler needs it.
#pragma once

#include <csignal>
#include <ctime>

#include <poll.h>

namespace console::platform::caught_signals {

// The signals that came since the wait last took them: the first
// terminating one (0: none); the last stopping one, unless a continuation
// came after it (0: none); whether a continuation came after the last stop.
struct Pending {
    int terminating = 0;
    int stopping = 0;
    bool continued = false;
};

// Blocks every such signal in the calling thread, the waiting one, and
// catches each one that was not blocked when the process started and is at
// its default action: one that is ignored or has a handler of its own is
// left to that action for as long as it keeps it. SIGCONT is caught
// whatever its action, which still runs, and also when the process has it
// blocked: the wait must know it was continued, and the action that the
// block defers does not run.
void catch_and_block();

// Puts back each action that was changed and the signal mask that the
// process had: a signal that came and was not taken comes in now, at its
// default action.
void release();

// ppoll on the descriptor with the caught signals let in, which interrupt
// it (EINTR). A signal left to an action of its own that has since gone
// back to its default one (a handler set with SA_RESETHAND, or one that
// sets the default action and raises the signal again) is caught first.
int sleep(pollfd& watched, const timespec* timeout);

Pending take();

// Whether the terminal's driver would stop the process by this signal
// while it is in the background: the signal is caught.
bool stop_would_come(int stop_signal);

// Ends the process by the signal, as its default action does; where that
// does not end it (process 1 of a PID namespace ignores it), it ends with
// the status that a shell reports for that signal.
[[noreturn]] void end_by(int signal_number);

// Stops the process (or its whole group) by a stopping signal, as its
// default action would, unless a continuation or a terminating signal came
// before; returns whether one of them came, before the stop or while the
// process was stopped. (A stop of an orphaned group is discarded, and so
// is every stop of process 1 of a PID namespace: nothing comes.)
bool stop_by(int stop_signal, bool whole_group);

} // namespace console::platform::caught_signals
