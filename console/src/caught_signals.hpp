// SPDX-License-Identifier: MIT
// The signals that the key wait catches: every one whose default action
// would end or stop the process, and SIGCONT. They are blocked but while the
// wait sleeps, which is where they come in; the wait then takes what came
// and acts on it. Nothing here knows of the terminal: whoever ends or stops
// the process by a signal restores the terminal first.
//
// On Linux they stay blocked and come through a signal descriptor that the
// sleep watches beside the terminal, and only a signal that comes has its
// action looked up; elsewhere, and where no such descriptor can be had (or
// with CONSOLE_SIGNAL_HANDLERS), a handler records them.
#pragma once

#include <csignal>
#include <ctime>

namespace console::platform {

// What came since the signals were last taken: the first signal that ends
// the process (0: none); the last one that stops it, unless a continuation
// came after it (0: none); whether a continuation came after the last stop.
struct Arrivals {
    int ending = 0;
    int stopping = 0;
    bool continued = false;
};

class CaughtSignals {
  public:
    // Catches every such signal that was not blocked when the process
    // started. One that comes while the process has it ignored, or with a
    // handler of its own, is left to that action: only those at their
    // default action count as having come; SIGCONT counts whatever its
    // action, which still runs when one comes.
    void install();

    // Puts back each action that install changed, and the signal mask that
    // the process had: a signal that came and was not taken comes in now,
    // with its default action.
    void restore() const;

    // Sleeps as ppoll does until the descriptor can be read, or written
    // with `for_output`, or the timeout (none: no timeout) has passed; the
    // caught signals come in meanwhile, and interrupt it (EINTR).
    int sleep_until_ready(int descriptor, bool for_output, const timespec* timeout) const;

    // Takes what came since the last time.
    Arrivals take();

    // Whether the terminal's driver would stop the process by this signal
    // while it is in the background: the signal is caught, so at its
    // default action, and was not blocked when the process started.
    [[nodiscard]] bool stop_would_come(int stop_signal) const;

    // Ends the process by the signal, as its default action does; where that
    // does not end it (process 1 of a PID namespace ignores it), it ends
    // with the status that a shell reports for that signal.
    [[noreturn]] static void end_by(int signal_number);

    // Stops the process (or its whole group) by a stopping signal as its
    // default action would; a continuation or an ending that came before
    // cancels the stop. Returns whether one of them came (an ending is taken
    // next, and ends the process): a stop of an orphaned group is discarded.
    [[nodiscard]] bool stop_by(int stop_signal, bool whole_group);

  private:
    void install_handlers();
    void take_from_descriptor() const;
    [[nodiscard]] bool by_handlers() const { return descriptor_ < 0; }
    void set_ending_actions(bool caught) const;

    sigset_t start_mask_{};
    sigset_t caught_{};
    // The signal descriptor; -1 where a handler records the signals.
    int descriptor_ = -1;
};

} // namespace console::platform
