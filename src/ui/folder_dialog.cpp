/*
 * Opens Qt's static folder and save-file choosers, which block until the user answers; the CSV
 * chooser is a base-class default that subclasses may override.
 */
#include "ui/folder_dialog.h"

#include <QFileDialog>

namespace orvanta {

QString QtFolderDialog::choose(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("Selecionar pasta"), start);
}

QString FolderDialog::choose_csv_file(QWidget* parent, const QString& suggested) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Exportar CSV"), suggested,
                                        QStringLiteral("Arquivos CSV (*.csv)"));
}

}  // namespace orvanta
