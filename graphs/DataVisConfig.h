#pragma once

// The saved view configuration of a data-visualiser window.

#include <QObject>

class DataVisConfig : public QObject {
    Q_OBJECT

public:
    explicit DataVisConfig(QObject* parent = nullptr);
};
