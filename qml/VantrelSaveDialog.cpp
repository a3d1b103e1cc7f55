#include "qml/VantrelSaveDialog.h"

VantrelSaveDialog::VantrelSaveDialog(QWidget* parent) : QWidget(parent) {}
