#pragma once
// RegisterReportsCommands: the reports area's rows of the built-in command module: the
// conference reports of purchases, sales, services rendered and services taken, each a docked
// report screen.

void RegisterReportsCommands();
