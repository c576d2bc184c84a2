/*
 * Opens a modal folder picker built from Qt's own widgets and adapts it to pick several folders.
 */
#include "kit/FolderChooser.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>

namespace qv::kit {

std::optional<QStringList> chooseFolders(QWidget* parent, const FolderChoice& choice)
{
    QFileDialog dialog(parent, choice.title);
    // The loop below needs this: only Qt's own dialog has item views among its child widgets.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    dialog.setFileMode(QFileDialog::Directory);
    if (!choice.acceptLabel.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, choice.acceptLabel);
    // A chooser starts in the home folder, never in the program's working folder.
    dialog.setDirectory(choice.startFolder.isEmpty() ? QDir::homePath() : choice.startFolder);
    // Directory mode selects one folder at a time. This must follow setFileMode(), which sets the
    // views' selection mode itself.
    for (auto* view : dialog.findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty())
        return std::nullopt;
    return chosen;
}

} // namespace qv::kit
