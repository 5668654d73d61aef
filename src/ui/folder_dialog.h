#pragma once

#include <QString>

class QWidget;

namespace orvanta {

// The folder chooser behind the three "Procurar..." buttons. Returns an empty text when the
// user cancels. Tests hand the agent a scripted one.
class FolderDialog {
public:
    virtual ~FolderDialog() = default;
    virtual QString choose(QWidget* parent, const QString& start) = 0;
};

// The platform's own folder selection dialog, modal to the parent.
class QtFolderDialog final : public FolderDialog {
public:
    QString choose(QWidget* parent, const QString& start) override;
};

}  // namespace orvanta
