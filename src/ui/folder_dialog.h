#pragma once

#include <QString>

class QWidget;

namespace orvanta {

// The folder chooser behind the three "Procurar..." buttons, and the file chooser behind the
// report's "Exportar CSV". Each returns an empty text when the user cancels. Tests hand the
// agent a scripted one.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    virtual QString choose(QWidget* parent, const QString& start) = 0;
    // Where to save a CSV file, starting from `suggested` (a file name or a path).
    virtual QString choose_csv_file(QWidget* parent, const QString& suggested);
};

// The platform's own folder selection dialog, modal to the parent.
class QtFolderDialog final : public FolderDialog {
public:
    QString choose(QWidget* parent, const QString& start) override;
};

}  // namespace orvanta
