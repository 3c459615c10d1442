#pragma once
// RegisterReportsCommands: the reports area's rows of the built-in command module: the
// conference reports of purchases, sales, services rendered and services taken and the
// conferences of federal taxes withheld on services rendered and taken, the quarter's federal taxes
// and the Simples Nacional conference, each a docked report screen.

void RegisterReportsCommands();
