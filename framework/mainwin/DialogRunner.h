#pragma once
// DialogRunner<Dialog>: how a modal dialog of one class is run: exec(), or the function a test
// put in its place, which answers the dialog without blocking (tests never wait on a modal box).
//
//   int TsysFormGT::Run() { return DialogRunner<TsysFormGT>::run(*this); }
//   void TsysFormGT::SetRunner(Runner r) { DialogRunner<TsysFormGT>::set(std::move(r)); }
//
// Both calls stand in the dialog's own source file, so that the function set is the one run
// whichever library or program the test and the dialog live in. Tag tells apart dialogs that
// share a class (a plain QDialog built by a function).

#include <functional>
#include <utility>

template <class Dialog, class Tag = Dialog>
class DialogRunner
{
public:
    using Function = std::function<int(Dialog &)>;

    static int run(Dialog &dialog) { return function() ? function()(dialog) : dialog.exec(); }
    static void set(Function f) { function() = std::move(f); }

private:
    static Function &function()
    {
        static Function f;
        return f;
    }
};
