#pragma once

#include "core/ScanToken.h"
#include "updates/AppUpdate.h"

#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

// An appcast update's package, fetched over HTTPS and placed in the user's Downloads folder only once its
// Ed25519 signature verifies against the key the application itself declares. What it saves is never opened,
// mounted or run, and never replaces a file.
namespace qv::UpdateDownloader {

inline constexpr std::chrono::milliseconds idleTimeout { 60000 }; // no data for this long ends a transfer
inline constexpr char fallbackName[] = "Quillotaver-Update";
// While it arrives the package is a hidden file in the Downloads folder itself, so the last step is a rename
// inside one file system: ".quillotaver-<uuid>.part", readable by its owner only.
inline constexpr char partPrefix[] = ".quillotaver-";
inline constexpr char partSuffix[] = ".part";

struct Result {
    enum class Kind { saved, rejected, failed };
    Kind kind = Kind::failed;
    Path file; // saved: the verified file in the Downloads folder
    QString message; // rejected, failed: the user-visible text

    static Result saved(Path file);
    static Result rejected(QString message);
    static Result failed(QString message);
    bool operator==(const Result&) const = default;
};

QString toString(Result::Kind kind); // "saved", "rejected", "failed"

// Bytes received so far and the announced total (-1 when unknown), on the GUI thread.
using Progress = std::function<void(qint64 received, qint64 total)>;

// Downloads the link (https only, any case) with its base64 signature for the update's application (only its
// url and name are used). Rejected: a link that is not https, no key, a signature that does not verify; failed:
// the transfer, an answer other than 200, or the move into the Downloads folder. On every outcome but `saved`
// no file of this download remains. A cancelled token ends the transfer as failed. Await on the GUI thread.
QCoro::Task<Result> download(
    QUrl link, QString signature, AppUpdate update, Progress progress = {}, ScanTokenPtr token = {});

// An AppImage's new version (the update's link, with the SHA-1 its source names), placed beside the old file
// under the link's name once the received file has that digest; rejected when it has not or the update names
// none. The old file stays; the new one is a plain file, never made executable or run. Await on the GUI thread.
QCoro::Task<Result> downloadAppImage(AppUpdate update, Progress progress = {}, ScanTokenPtr token = {});

// The application's signing key: SUPublicEDKey of a bundle's Info.plist, or the desktop entry's key, when it is
// text and not empty.
std::optional<QString> publicEDKey(const Path& app);

// The proposed name, or fallbackName when it is empty, "." or "..", holds "/" or a control character.
QString safeFileName(const QString& name);
// Whether the text holds a character below U+0020.
bool hasControlCharacter(const QString& text);

// The link's last path component, percent-decoded (as UTF-8).
QString linkFileName(const QUrl& link);
// The user's Downloads folder: the profile's (possibly localised) one, else ~/Downloads.
Path downloadsFolder();
// The folder joined with name, or with "<base> <n>.<ext>" for the first n from 2 whose name holds nothing.
Path freeDestination(const Path& folder, const QString& name);

// Test seam: called with the chosen destination just before the move.
void setBeforeMoveForTesting(std::function<void(const Path&)> hook);

} // namespace qv::UpdateDownloader
