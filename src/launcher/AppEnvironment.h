#pragma once

#include <string>

namespace mailsheet {

// Before the application object exists. Unless the caller chose a platform
// (QT_QPA_PLATFORM), the display platforms whose variables are set
// (WAYLAND_DISPLAY: wayland, DISPLAY: xcb) are tried in turn, and offscreen
// serves when none opens, so that a print job prints even when its display
// is gone. Qt's notices about that fallback and about a missing
// XDG_RUNTIME_DIR are kept off standard error, which carries the program's
// own messages. A platform that cannot start (QT_QPA_PLATFORM=xcb with no X
// server, say) ends the process from the application object's constructor
// with "Cannot start the platform xcb: cannot open display :99." on standard
// error and exit status 1, where Qt would abort. Once the application object
// exists, the windows' texts follow the locale (see installTranslations).
void prepareApplicationEnvironment();

// Whether windows can be shown to someone (after the application object
// exists): only on xcb or wayland. Offscreen, minimal and the like would keep
// a box open that nobody can see or close.
bool hasDisplay();

// Why there is no display, for the message of a job that needs one.
std::string noDisplayReason();

} // namespace mailsheet
