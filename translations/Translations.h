#pragma once

namespace mailsheet {

// Installs the translations of the windows' texts (ours, embedded) and of
// Qt's own dialogs (from Qt's translations folder) for the language of
// QLocale::system(), which LANGUAGE, LC_ALL, LC_MESSAGES and LANG set (zh_CN:
// Simplified Chinese); where there is none for that language the texts stay
// English. Messages of the job itself (errors, the error box's title) are
// never translated. Needs the application object.
void installTranslations();

} // namespace mailsheet
