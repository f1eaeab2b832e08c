#include "ending_signals.h"

#include <pthread.h>

#include "host_testing.h"

namespace
{
// Every signal of ending_signals.h, in sigset; filled once.
sigset_t EndingSignals()
{
  sigset_t signals;
  ::sigemptyset(&signals);
  for (const int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU, SIGVTALRM,
                           SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
    ::sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal)
    ::sigaddset(&signals, signal);
  return signals;
}

const sigset_t& EndingSignalSet()
{
  static const sigset_t signals = EndingSignals();
  return signals;
}

// Removes the files the process has not finished, then ends it by the signal's default action
// (a core file for SIGQUIT and SIGXCPU where the limits allow one). The signal is raised again
// and let through at once, so the process ends here by this very signal; the other ending
// signals stay held back meanwhile.
void EndOnSignal(int signal)
{
  host::RemovePendingTemporaryFiles();
  struct sigaction byDefault = {};
  byDefault.sa_handler = SIG_DFL;
  ::sigemptyset(&byDefault.sa_mask);
  ::sigaction(signal, &byDefault, nullptr);
  ::raise(signal);
  sigset_t only;
  ::sigemptyset(&only);
  ::sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
}
}  // namespace

namespace host
{
void RemoveUnfinishedFilesOnEndingSignals()
{
  const sigset_t& ending = EndingSignalSet();
  for (int signal = 1; signal <= SIGRTMAX; ++signal)
  {
    if (::sigismember(&ending, signal) != 1)
      continue;
    // Only a signal at its default action is taken over: one the process was started with
    // ignoring (nohup's SIGHUP) stays ignored, one with a handler keeps it.
    struct sigaction current = {};
    if (::sigaction(signal, nullptr, &current) != 0 || (current.sa_flags & SA_SIGINFO) != 0 ||
        current.sa_handler != SIG_DFL)
      continue;
    struct sigaction handler = {};
    handler.sa_handler = EndOnSignal;
    handler.sa_mask = ending;
    handler.sa_flags = SA_RESTART;
    ::sigaction(signal, &handler, nullptr);
  }
}

namespace detail
{
EndingSignalsHeldBack::EndingSignalsHeldBack()
{
  ::pthread_sigmask(SIG_BLOCK, &EndingSignalSet(), &previous_);
}

EndingSignalsHeldBack::~EndingSignalsHeldBack()
{
  ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}
}  // namespace detail
}  // namespace host
