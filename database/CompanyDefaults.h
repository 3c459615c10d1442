#pragma once
// NewCompanyDefaults: what a new company and a new branch need besides their own rows, written
// by this one routine wherever they are made (the companies register, the database set-up tool
// and the first start), so that every company starts the same:
//   - a company: its cost centre 1 "ADM" when it has none, and its initial accounting
//     configuration (SP_INSERT_CONFIGURACAO_INICIAL, database/README.md);
//   - a branch: its six fiscal books, types "00" to "05", each numbered for the year of the
//     branch's first month (book 1, next page 2, first page 2, no month used yet), and the
//     creating user's access to the branch.
// Everything runs on the caller's connection inside the caller's transaction; the procedure
// calls are prepared once per object, so a save of many branches prepares them once.

#include "framework/setup/DatabaseSetup.h"

#include <QList>
#include <QString>
#include <memory>

namespace db {
class Connection;
class ProcedureCall;
} // namespace db

struct NewBranchBook
{
    const char *tipo;        // LV_TIPO
    const char *descricao;   // LV_DESCRICAO
};
// The books of a new branch, in the order they are made.
const QList<NewBranchBook> &NewBranchBooks();

class NewCompanyDefaults
{
public:
    explicit NewCompanyDefaults(db::Connection &c);
    ~NewCompanyDefaults();

    void WriteCompany(int empresa, int usuario);
    // ano: the year of the branch's first month (the books' numbering year).
    void WriteBranch(int empresa, int filial, int ano, int usuario);

private:
    db::Connection &m_c;
    std::unique_ptr<db::ProcedureCall> m_livro, m_numero, m_acesso;
};

// The routine DatabaseSetup takes from its callers (DatabaseSetup::SetNewCompanyRoutine): the
// company's and its head office's defaults.
void WriteNewCompanyDefaults(db::Connection &c, const NewCompanyRows &rows);
