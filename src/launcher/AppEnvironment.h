#pragma once

namespace mailsheet {

// Before the application object exists: without a display (no DISPLAY or
// WAYLAND_DISPLAY) Qt's offscreen platform serves, unless the caller chose a
// platform; and Qt's notice about a missing XDG_RUNTIME_DIR is kept off
// standard error, which carries the program's own messages.
void prepareApplicationEnvironment();

// Whether the program has a display to show windows on (after the
// application object exists).
bool hasDisplay();

} // namespace mailsheet
