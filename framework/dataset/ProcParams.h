#pragma once
// RefreshProcParams, FixMemoParams: reloading the parameters of the stored procedures a form holds.
//
// A procedure reads its parameters from the database's description the first time it is
// used. These routines make it read them again, as a form does when it is created. Memo
// (text blob) parameters need no change of type: the database layer binds a text to them.

class QObject;
class StoredProc;

// Forgets the procedure's parameters and reads them again. Any error (no connection, no
// such procedure) is ignored: the procedure then reports it when it is run.
void RefreshProcParams(StoredProc &proc);
// RefreshProcParams for every stored procedure of the form (its children at any depth) that
// has both a connection and a procedure name.
void FixMemoParams(QObject *form);
