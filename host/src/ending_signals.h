// The signals that end the process by their default action and come from outside the program:
// a terminal (SIGINT, SIGQUIT, SIGHUP), another program (SIGTERM, SIGUSR1, SIGUSR2, ... as
// kill or timeout -s send them), a limit (SIGXCPU of ulimit -t), a reader that went away
// (SIGPIPE), a timer (SIGALRM, SIGVTALRM, SIGPROF), and the rarer SIGIO, SIGPWR, SIGSTKFLT and
// real-time signals. A handler removes the files the process has not finished (see
// pending_files.h) and then ends the process by the same signal, as its default action does.
//
// Not among them: SIGKILL and SIGSTOP (no handler can be installed), the signals that tell of a
// fault of the program itself (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS), and
// SIGXFSZ, which the headless host ignores so that a write past the file size limit fails as a
// full disk does.
#pragma once

#include <signal.h>

namespace host::detail
{
// Keeps the ending signals from this thread while a file is made and held, so no signal comes
// between the two; they are delivered when the object goes.
class EndingSignalsHeldBack
{
public:
  EndingSignalsHeldBack();
  ~EndingSignalsHeldBack();
  EndingSignalsHeldBack(const EndingSignalsHeldBack&) = delete;
  EndingSignalsHeldBack& operator=(const EndingSignalsHeldBack&) = delete;

private:
  sigset_t previous_;
};
}  // namespace host::detail
