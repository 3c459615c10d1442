#pragma once
// ImportDbErrorText: the sentence an import or a posting shows for a refusal of the database. The
// engine's own text is English and names constraints and columns, not what was wrong; the user
// reads what the import was doing ("documento já importado", "Código Fiscal [1.999] não
// cadastrado"). A lock, deadlock or update conflict gives the message every save gives when
// another user holds the month (db::MonthBusyMessage); a procedure's own refusal (E_FISCAL) keeps its Portuguese text.
//
//   catch (const db::DbError &e) { problems.AddMessage(key, "Linha 3: " + ImportDbErrorText(e), 0); }

#include <QString>

namespace db {
class DbError;
}

QString ImportDbErrorText(const db::DbError &error);
