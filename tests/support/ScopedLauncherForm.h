#pragma once

#include "boxes/TMeasuringForm.h"

namespace mailsheet::testing {

// The launcher form for tests that lay statements out: its measuring boxes
// serve the fitting handlers through frmMailsheet; its job never starts.
class ScopedLauncherForm {
public:
    ScopedLauncherForm()
    {
        frmMailsheet = &form_;
    }
    ~ScopedLauncherForm() { frmMailsheet = nullptr; }
    ScopedLauncherForm(const ScopedLauncherForm&) = delete;
    ScopedLauncherForm& operator=(const ScopedLauncherForm&) = delete;

private:
    TMeasuringForm form_;
};

} // namespace mailsheet::testing
