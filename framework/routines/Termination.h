#pragma once
// termination: a request from outside to end the program (SIGTERM, as the session's end or a
// service manager sends it), and the long runs' test of it.
//
// The signal's handler does the one thing a handler may do safely: it writes a byte to a pipe.
// The event loop reads it (a QSocketNotifier), marks the request and leaves every event loop of
// the program (QCoreApplication::exit). A long run lets events through between its records and
// tests its cancel flag there (KeepRunning): it sees the request within a moment and stops as a
// cancel stops it (its files, written under a temporary name, left as they were; its
// transaction rolled back), and the program ends. A run that does not test it kept the program
// alive minutes after the request.
//
//   termination::InstallSigtermHandler();                        // once, in main()
//   run.cancelled = [&] { return !termination::KeepRunning() || !running; };

namespace termination {

// Catches SIGTERM from now on; the application object must exist. A second call does nothing.
void InstallSigtermHandler();
// Whether the program was asked to end.
bool Requested();
// What the handler's byte leads to: marks the request and leaves the event loops.
void Request();
// Lets the events through (the request among them) and tells whether a run may go on: false
// once the program was asked to end.
bool KeepRunning();

} // namespace termination
