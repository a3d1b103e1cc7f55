#pragma once

#include <QWidget>

// The configuration save/load dialog handed to QML as "vantrelSaveDialog".
// A bare widget that start-up creates without a parent and never shows itself.
class VantrelSaveDialog : public QWidget {
    Q_OBJECT
public:
    explicit VantrelSaveDialog(QWidget* parent = nullptr);
};
