#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

namespace store {

// The permissions of a new file in folder: read and write as the user's
// umask allows, and for the owner only in a folder that only its owner can
// enter.
QFile::Permissions newFilePermissions(const QString &folder);

// Makes the folder a new file is to go in where it is missing, for its
// owner alone (children's records are kept in it); an existing folder is
// left as it is. Throws store::Error.
void makePrivateFolderFor(const QString &file);

// Puts a file's contents on disk (fsync); throws store::Error.
void syncFile(const QString &path);

// Where a path ends after every symbolic link on the way (also links to
// files not made yet); the path itself where it is no link.
QString finalTarget(const QString &path);

// Moves a finished file into place as an ordinary file, on disk first, with
// newFilePermissions. With replace, a file already at to is
// replaced in one step, so that it is never lost to a move that fails;
// without, an existing file is never replaced, not even one that appears
// while the move runs. Works across disks (the temporary folder and the
// user's). Throws store::Error with a clear message.
void moveIntoPlace(const QString &from, const QString &to, bool replace);

// Refuses a path where a file already exists; returns the path.
const QString &checkNewPath(const QString &path);

// Where an output file may be written: the path itself, or for a symbolic
// link the file the chain of links ends at (written in place of it).
// Refuses, with a message that names the path, one of readFiles (also under
// another name or link) and anything that exists and is not a regular file
// (a folder, a pipe, a device).
QString checkOutputPath(const QString &path, const QStringList &readFiles);

// The files the program reads when it works on the database at path: the
// file, its journals and the old program's dat.mdb beside it.
QStringList filesReadWith(const QString &database);

// A new file's contents until they are complete: a temporary file beside
// the target (hidden, named after it and after this process, so that what a
// killed process left is known by removeStaleParts), moved into place only
// when finished, so a failure or a kill never leaves a half-made file under
// the target's name. Removed unless put in place.
class PartFile
{
public:
    // Creates the file (empty); throws store::Error when the folder is
    // missing or not writable.
    explicit PartFile(const QString &target);
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;

    const QString &path() const { return m_path; }
    const QString &target() const { return m_target; }
    // Moves the finished file to the target: over a file there with
    // replace, else only where there is none (see moveIntoPlace).
    void putInPlace(bool replace);

private:
    QString m_target;
    QString m_path;
    bool m_placed = false;
};

// Whether a process of this machine with that id still runs (where that
// cannot be known: true, so that nothing of it is removed).
bool processRunning(qint64 pid);

// Removes the part files beside target that processes no longer running
// left behind (a killed export, a crashed import).
void removeStaleParts(const QString &target);

} // namespace store
