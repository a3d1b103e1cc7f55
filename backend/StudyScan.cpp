#include "backend/StudyScan.h"

#include "backend/StudyProfile.h"

#include <nlohmann/json.hpp>

#include <QDir>
#include <QFileInfo>

#include <algorithm>

bool studyFolderBefore(const QString& a, const QString& b)
{
    const int caseless = a.compare(b, Qt::CaseInsensitive);
    return caseless != 0 ? caseless < 0 : a.toUtf8() < b.toUtf8();
}

QList<StudyEntry> scanStudies(const QString& root)
{
    QList<StudyEntry> studies;
    QFileInfoList folders = QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    std::stable_sort(folders.begin(), folders.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return studyFolderBefore(a.fileName(), b.fileName()); });
    for (const QFileInfo& folder : folders) {
        const QString directory = folder.absoluteFilePath();
        const QString descriptionPath = directory + QStringLiteral("/dataset_description.json");
        if (!QFileInfo::exists(descriptionPath) && !QFileInfo(descriptionPath).isSymLink())
            continue;
        QString name;
        nlohmann::json description;
        if (readJsonFile(descriptionPath, description).isEmpty() && description.is_object()) {
            if (const auto it = description.find("Name"); it != description.end() && it->is_string())
                name = QString::fromStdString(it->get_ref<const std::string&>());
        }
        if (name.isEmpty())
            name = folder.fileName();
        studies.append({name, directory, loadStudyProfile(directory)});
    }
    return studies;
}
