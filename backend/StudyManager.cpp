#include "backend/StudyManager.h"

StudyManager::StudyManager(QObject* parent)
    : QObject(parent)
{
}
