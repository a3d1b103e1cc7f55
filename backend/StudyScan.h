#pragma once

// Reading the study list below a BIDS root: the folders, each study's name from
// its dataset description and its profile. Shared folders may hold anything,
// however large or slow to read, so the study manager runs this off the GUI
// thread; it touches nothing but the files it reads.

#include "backend/StudyManager.h"

#include <QList>
#include <QString>

#include <string>
#include <vector>

// The studies directly below `root`, in the list's order; none when the root
// cannot be read.
QList<StudyEntry> scanStudies(const QString& root);

// The list's order of study folders: their names without regard to letter case,
// then their bytes.
bool studyFolderBefore(const QString& a, const QString& b);

// The names of the folders directly in the folder open at `dir`: no hidden
// ones, and no link, whatever it leads to.
std::vector<std::string> folderNamesIn(int dir);
