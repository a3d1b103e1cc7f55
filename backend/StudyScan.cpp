#include "backend/StudyScan.h"

#include "backend/StudyProfile.h"
#include "filesafe/Listing.h"
#include "filesafe/Walk.h"

#include <nlohmann/json.hpp>

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool studyFolderBefore(const QString& a, const QString& b)
{
    const int caseless = a.compare(b, Qt::CaseInsensitive);
    return caseless != 0 ? caseless < 0 : a.toUtf8() < b.toUtf8();
}

std::vector<std::string> folderNamesIn(int dir)
{
    std::vector<std::string> listed, names;
    int err = 0;
    filesafe::listNamesAt(dir, listed, err); // an unlistable root lists no study
    for (const std::string& name : listed) {
        // Hidden entries are no studies; a link at a folder's name is never
        // followed, so it is no study either.
        if (name.front() == '.')
            continue;
        struct stat st {};
        if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    return names;
}

QList<StudyEntry> scanStudies(const QString& root)
{
    QList<StudyEntry> studies;
    // The BIDS root is the operator's choice and followed once; every study
    // folder beneath it is read from its descriptor.
    const filesafe::ChosenFolder chosen = filesafe::ChosenFolder::open(QFile::encodeName(root).toStdString());
    if (!chosen.valid())
        return studies;
    QStringList folders;
    for (const std::string& name : folderNamesIn(chosen.fd()))
        folders.append(QFile::decodeName(name.c_str()));
    std::sort(folders.begin(), folders.end(), studyFolderBefore);
    const QString base = root.endsWith(QLatin1Char('/')) ? root : root + QLatin1Char('/');
    for (const QString& folder : folders) {
        filesafe::BeneathFailure failure;
        const filesafe::OwnedFd study =
            filesafe::openFolderBeneath(chosen.fd(), QFile::encodeName(folder).toStdString(), false, failure);
        if (!study.valid())
            continue; // swapped for a link or removed since it was listed
        struct stat st {};
        if (::fstatat(study.get(), "dataset_description.json", &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        QString name;
        nlohmann::json description;
        if (readJsonFileAt(study.get(), "dataset_description.json", description).isEmpty() && description.is_object()) {
            if (const auto it = description.find("Name"); it != description.end() && it->is_string())
                name = QString::fromStdString(it->get_ref<const std::string&>());
        }
        if (name.isEmpty())
            name = folder;
        const QString directory = QFileInfo(base + folder).absoluteFilePath();
        studies.append({name, directory, loadStudyProfileAt(study.get(), directory)});
    }
    return studies;
}
