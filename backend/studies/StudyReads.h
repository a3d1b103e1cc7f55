#pragma once

// The reads of a listed study's shared files that the study manager runs on the
// pool: its description for the editor, its participants, one participant's
// row and a subject's next session number for the recorder. Shared folders may hold files of any size on a disk of
// any speed, so none of these runs on the GUI thread. Each takes the study's
// folder by path (its BIDS root followed once, nothing beneath it followed),
// checks `cancelled` between chunks of its work, and returns, besides its
// answer, the lines the operator should read in the event log.

#include "filesafe/FileOps.h"
#include "filesafe/OwnedFd.h"
#include "filesafe/Result.h"
#include "filesafe/Root.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <ctime>
#include <functional>
#include <memory>
#include <string>

#include <sys/types.h>

// The dataset description every study folder holds.
inline const QString kStudyDescriptionFile = QStringLiteral("dataset_description.json");

using CancelCheck = std::function<bool()>;

// What a study file was when it was read: a read whose file still has the same
// stamp need not be repeated. The change time is in it because the
// modification time can be put back (utimensat) after a rewrite in place at the
// same size; the change time cannot.
struct FileStamp {
    int folderError = 0; // the errno that kept the study folder closed, 0 when open
    bool present = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp& other) const;
};

// The folder of the listed study at `studyDir` (or `beneath` it), walked to
// from its BIDS root (followed once) without following a link, also when one
// was put in its place since the list was read. A failure when it cannot be
// opened; a stop other than a missing folder adds a line for the operator to
// `notices`.
filesafe::Result<filesafe::Root> openStudyFolder(const QString& studyDir, const std::string& beneath,
                                                 QStringList& notices, std::shared_ptr<filesafe::FileOps> ops = {});

// The stamp of `name` (one component) in `folder`, never following a link
// there.
FileStamp fileStampAt(const filesafe::Root& folder, const std::string& name);

struct DescriptionRead {
    // name, authors, keywords, license, datasetType, readme (as found); and
    // "problem" (the line below) when there is one
    QVariantMap description;
    QStringList notices;
    // Why the description or the README, which stand, could not be read (an
    // I/O error, no permission): the editor shows neither, and a save leaves
    // both as they are. "" when both were read, or are missing or planted
    // (which a save keeps aside and writes anew).
    QString problem;
    bool cancelled = false;
};

struct ParticipantsRead {
    FileStamp stamp;
    QStringList participants; // ids without "sub-", each once, in table order
    QStringList notices;
    // Why the table lists nobody, in the operator's words ("" when it was read):
    // kept with an unchanged table, whose notices are told only once.
    QString problem;
    bool cancelled = false;
};

struct ParticipantInfoRead {
    FileStamp stamp;
    bool listed = false; // the subject is among the participants
    QVariantMap info;    // the columns of the row "sub-<subject>" but the id
    QStringList notices;
    bool cancelled = false;
};

struct SessionRead {
    QString next; // the label of the subject's next numbered session
    QStringList notices;
    bool cancelled = false;
};

// Read through `ops` (the system's when none).
DescriptionRead readStudyDescription(const QString& studyDir, const CancelCheck& cancelled,
                                     std::shared_ptr<filesafe::FileOps> ops = {});

// `previous` (nullptr when none) is handed back, without its notices, when the
// table has not changed since it was read.
ParticipantsRead readStudyParticipants(const QString& studyDir, const ParticipantsRead* previous,
                                       const CancelCheck& cancelled);
ParticipantInfoRead readParticipantInfo(const QString& studyDir, const QString& subject,
                                        const ParticipantInfoRead* previous, const CancelCheck& cancelled);

// The subject (blanks around it do not count) has sessions "ses-<number>"
// (prefix in any case): the next is one past the largest, "01" when none. A
// subject folder that cannot be listed is told (its sessions are not known).
// Read through `ops` (the system's when none).
SessionRead readNextSessionNumber(const QString& studyDir, const QString& subject, const CancelCheck& cancelled,
                                  std::shared_ptr<filesafe::FileOps> ops = {});
