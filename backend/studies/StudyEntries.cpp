#include "backend/studies/StudyEntries.h"

#include "app/ShownText.h"

#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <vector>

QStringList studyEntriesShown(const QList<StudyEntry>& studies)
{
    QSet<QString> folders;
    QStringList names;
    for (const StudyEntry& entry : studies) {
        folders.insert(entry.directory);
        names.append(shownOutside(entry.name));
    }
    const auto withFolder = [&](qsizetype i) {
        return QStringLiteral("%1 (%2)").arg(names.at(i), shownOutside(QFileInfo(studies.at(i).directory).fileName()));
    };

    // Copies of a study share its Name: each is shown with its folder.
    QHash<QString, int> uses;
    for (const QString& name : std::as_const(names))
        ++uses[name];
    QStringList shown;
    std::vector<bool> folderAdded;
    for (qsizetype i = 0; i < names.size(); ++i) {
        folderAdded.push_back(uses.value(names.at(i)) > 1);
        shown.append(folderAdded.back() ? withFolder(i) : names.at(i));
    }
    // A Name that reads like another's entry, or like a study's folder, gets its
    // folder too; that may make it read like yet another, so until none does.
    for (bool changed = true; changed;) {
        changed = false;
        QHash<QString, int> count;
        for (const QString& entry : std::as_const(shown))
            ++count[entry];
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (folderAdded[static_cast<std::size_t>(i)])
                continue;
            if (count.value(shown.at(i)) > 1 || folders.contains(shown.at(i))) {
                shown[i] = withFolder(i);
                folderAdded[static_cast<std::size_t>(i)] = true;
                changed = true;
            }
        }
    }
    // Entries with their folders may still read alike (a folder named like the
    // end of another's Name): the later ones are numbered, each checked against
    // all entries given before it.
    QSet<QString> taken = folders;
    for (QString& entry : shown) {
        QString unique = entry;
        for (int number = 2; taken.contains(unique); ++number)
            unique = QStringLiteral("%1 #%2").arg(entry).arg(number);
        taken.insert(unique);
        entry = unique;
    }
    return shown;
}
