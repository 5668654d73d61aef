#pragma once

class QCoreApplication;
class QTranslator;

namespace orvanta {

// Installs Qt's own Brazilian Portuguese texts (standard dialogs, the entries' context menus)
// from the copy built into the executable, or else from the Qt installation's translations
// folder, and makes Brazilian Portuguese the default locale (dates, month names). Returns the
// installed translator, owned by app, or nullptr when neither has them (Qt's texts then stay in
// English; the locale is set anyway).
QTranslator* install_qt_portuguese(QCoreApplication* app);

}  // namespace orvanta
