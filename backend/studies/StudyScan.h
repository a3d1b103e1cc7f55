#pragma once

// Reading the study list below a BIDS root: the folders, each study's name from
// its dataset description and its profile. Shared folders may hold anything,
// however large or slow to read, so the study manager runs this off the GUI
// thread; it touches nothing but the files it reads.

#include "filesafe/FileOps.h"
#include "filesafe/Root.h"
#include "backend/studies/StudyProfile.h"
#include "backend/studies/StudyReads.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

struct StudyEntry {
    QString name;
    QString directory; // absolute
    StudyProfile profile;
    // Why the profile file could not be read as a profile ("" when it could or is
    // missing): `profile` is then the default, which must not stand for it.
    QString profileProblem;
    // What the profile file holds is not known (holdsUnknown): no save writes it.
    bool profileUnknown = false;
    FileStamp profileStamp;
};

struct StudyScan {
    QList<StudyEntry> studies;
    // The names directly below the root that are links, each with the
    // operator's line: no study is read through one, yet the operator is told
    // why a study there is not listed.
    struct LinkedFolder {
        QString folder;
        QString message;
    };
    QList<LinkedFolder> linkedFolders;
    bool cancelled = false; // abandoned part way: `studies` is not the list
};

// The studies directly below `root`, in the list's order; none when the root
// cannot be read. `cancelled` is looked at between studies and while a large
// description is read, so that quitting need not wait for a slow share. Read
// through `ops` (the system's when none).
StudyScan scanStudies(const QString& root, const std::function<bool()>& cancelled = [] { return false; },
                      std::shared_ptr<filesafe::FileOps> ops = {});

// The list's order of study folders: their names without regard to letter case,
// then their bytes.
bool studyFolderBefore(const QString& a, const QString& b);

// The names of the folders directly in the folder open at `dir`, listed and
// looked at through `ops`: no hidden ones, and no link, whatever it leads to;
// the names of the links go to `links` when given, and the errno of a listing
// that failed (which lists none) to `listError` (0 when it did not).
std::vector<std::string> folderNamesIn(const filesafe::Root& folder, std::vector<std::string>* links = nullptr,
                                       int* listError = nullptr);
