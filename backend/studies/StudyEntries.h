#pragma once
// The Study list's entries as the operator reads and picks them.

#include "backend/studies/StudyScan.h"

#include <QList>
#include <QStringList>

// One entry per study, in the same order, each unlike every other entry and
// every study's folder (absolute), so that each opens its own study: a
// study's Name (its controls and invisible marks shown as escapes), with its
// folder beside it where two studies would read alike, and numbered where
// even that is not enough.
QStringList studyEntriesShown(const QList<StudyEntry>& studies);
