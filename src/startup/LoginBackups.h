#pragma once

#include "platform/PathText.h"
#include "startup/LoginItem.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <qcoro/qcorotask.h>

#include <mutex>
#include <optional>

// Copies of machine-wide job files kept before they are removed, so they can be put back. The copies and the
// index "index.json" live in the backup folder; every access to the index holds backupsLock(). An index that
// cannot be decoded is moved aside (index.json.bad-<yyyyMMdd-HHmmss>) before anything is written over it; when
// it cannot be moved, nothing is written. The index is the user's file, so a record is acted on only when its
// copy lies directly in the backup folder under "<ID>-…" and its original is a direct child of a service folder.
namespace qv::LoginItems {

// <support folder>/LoginBackups. Nothing is created.
Path backupDirectory();
// The one lock of the index.
std::mutex& backupsLock();

// Copies the job file (a regular file, opened without following a link, at most the largest unit the root side
// installs) into the backup folder as "<ID>-<file name>", checks the copy byte for byte and records its SHA-256;
// none when the file is missing or too large, the copy fails or differs. The index is not touched.
std::optional<LoginItemBackup> backup(const Path& jobFile, const QString& label);
struct BackupRequest {
    Path jobFile;
    QString label;
};
// The same for many job files, one answer per request in order; the copies are saved in one batch, so the
// disk is waited for about once, not once per file.
QList<std::optional<LoginItemBackup>> backup(const QList<BackupRequest>& jobs);
// Records backups in one locked write, in the order single appends would give (the last one first); elements
// with the same id or original path are replaced.
void appendBackup(const LoginItemBackup& record);
void appendBackups(const QList<LoginItemBackup>& records);
// Deletes the record's copy when it is a valid one and drops the record from the index.
void removeBackup(const LoginItemBackup& record);
void removeBackups(const QList<LoginItemBackup>& records);
// Writes the index; the caller holds backupsLock(). False when nothing was written.
bool saveBackups(const QList<LoginItemBackup>& records);
// The index, newest first; empty when it is missing or cannot be decoded.
QList<LoginItemBackup> loadBackups();

// The bytes of a record's copy as they are now: the record's own copy (see the index above), a regular file
// opened without following a link, no larger than the root side installs, whose SHA-256 is the one recorded.
// A record without a digest (made before digests were kept) is refused when requireDigest: nothing tells that
// its copy is still what was backed up. Blocking.
struct BackupContent {
    std::optional<QByteArray> bytes;
    QString error; // looked up, when there are no bytes
};
BackupContent readBackup(const LoginItemBackup& record, bool requireDigest);

// Whether the record's original lies in a machine-wide service folder: its restore needs an authorisation.
bool restoresAsAdmin(const LoginItemBackup& record);

// Puts the copy back where it was, never over an existing file: into the user's folder with the user's rights,
// into a machine-wide folder by handing the copy's checked bytes (readBackup, digest required) to the root
// side's exclusive unit installation with one authorisation; the root side never reads a file the user can
// change. On success the backup is dropped. ok, or the message.
struct RestoreResult {
    bool ok = false;
    std::optional<QString> message;
};
QCoro::Task<RestoreResult> restore(LoginItemBackup record);

// The lower-case hex SHA-256 of the bytes.
QString sha256Hex(QByteArrayView bytes);

// The index's JSON form: the members in the record's order, ids upper case, dates "yyyy-MM-ddTHH:mm:ssZ";
// "sha256" only when the record has one.
QByteArray encodeBackups(const QList<LoginItemBackup>& records);
// None unless the whole document decodes ("sha256" may be missing; when present it is text).
std::optional<QList<LoginItemBackup>> decodeBackups(const QByteArray& bytes);

} // namespace qv::LoginItems
