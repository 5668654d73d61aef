#include "ui/folder_dialog.h"

#include <QFileDialog>

namespace orvanta {

QString QtFolderDialog::choose(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Selecionar pasta"), start);
}

}  // namespace orvanta
