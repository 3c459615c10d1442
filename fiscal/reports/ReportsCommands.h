#pragma once
// RegisterReportsCommands: the reports area's rows of the built-in command module: the
// conference reports of purchases, sales, services rendered and services taken and the
// conferences of federal taxes withheld on services rendered and taken, the quarter's federal taxes,
// the Simples Nacional conference, the movement chart, the payment guides and the listings (missing numbers, monthly
// ICMS, reversals, fiscal details, persons, companies, fiscal codes), each a docked report screen.

void RegisterReportsCommands();
