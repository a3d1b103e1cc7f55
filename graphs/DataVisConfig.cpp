#include "graphs/DataVisConfig.h"

DataVisConfig::DataVisConfig(QObject* parent)
    : QObject(parent)
{
}
