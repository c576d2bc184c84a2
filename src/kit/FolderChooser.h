#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QWidget;

namespace qv::kit {

// What a screen asks of the folder dialog: its title, the accepting button's label and where it opens.
struct FolderChoice {
    QString title;
    QString acceptLabel;
    QString startFolder; // empty: the home folder, never the program's working folder
};

// The chosen folders in the dialog's order; none when it was cancelled or nothing was chosen.
using FolderChooser = std::function<std::optional<QStringList>(QWidget* parent, const FolderChoice& choice)>;

// The application's one folder dialog: modal, several folders at once (the desktop's own dialog picks one
// folder at most).
std::optional<QStringList> chooseFolders(QWidget* parent, const FolderChoice& choice);

} // namespace qv::kit
