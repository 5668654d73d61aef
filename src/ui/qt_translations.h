#pragma once

class QCoreApplication;
class QTranslator;

namespace orvanta {

// Installs Qt's own Brazilian Portuguese texts (standard dialogs, the entries' context menus)
// from the Qt installation's translations folder. Returns the installed translator, owned by
// app, or nullptr when no such translation is installed (Qt's texts then stay in English).
QTranslator* install_qt_portuguese(QCoreApplication* app);

}  // namespace orvanta
