#pragma once
// AddControlCommand: the validation command of one of a register screen's own controls, checked
// against the register's table (the hand-built registers: companies, taxes, persons, regimes).

#include "framework/dataset/ValidationCommands.h"

#include <QString>

class QWidget;
class TSysTable;

TValidCommand &AddControlCommand(TSysTable &table, QWidget *control, TValidOptions options, const QString &validTable);
