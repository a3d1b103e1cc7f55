#include "analysis/AnalysisBackend.h"

AnalysisBackend::AnalysisBackend(QObject* parent)
    : QObject(parent)
{
}

void AnalysisBackend::loadDisplaySettings() {}

void AnalysisBackend::reset() {}
