#pragma once
// TPgdas and the PGDAS module's start: the outside module "Wendrax" (a Java archive that fills the
// monthly Simples Nacional declaration in a web browser), its arguments, the period's gross
// revenue and the branch's access code kept in FILIAL_ACESSO. TRpt_Pgdas (PgdasScreen.h) is its
// screen.
//
// The access code is a secret: it travels in the module's environment (kAccessCodeVariable), and
// its place among the arguments holds only kAccessCodePlaceholder.

#include "framework/mainwin/ExternalProgram.h"
#include "framework/routines/Money.h"

#include <QDate>
#include <QHash>
#include <QString>
#include <QStringList>

namespace db {
class Connection;
}

// What the module is handed about the branch: its CNPJ, the responsible person's CPF (both as
// stored) and the access code.
class TPgdas
{
public:
    void SetCnpj(const QString &cnpj) { m_cnpj = cnpj; }
    void SetCpf(const QString &cpf) { m_cpf = cpf; }
    void SetCodigoAcesso(const QString &code) { m_code = code; }
    QString Cnpj() const { return m_cnpj; }
    QString Cpf() const { return m_cpf; }
    QString CodigoAcesso() const { return m_code; }

private:
    QString m_cnpj, m_cpf, m_code;
};

namespace pgdas {

inline constexpr const char *kAccessCodeVariable = "VALTRI_PGDAS_CODIGO";
inline constexpr const char *kAccessCodePlaceholder = "ENV:VALTRI_PGDAS_CODIGO";

// The module: key "Wendrax" of [Programas], by default /opt/valtri/Pelmora/Wendrax.jar.
ExternalProgram Wendrax();

// CNPJ, CPF, the code's placeholder, browser, period (month and year, "032014") and revenue in
// Brazilian form ("1.234,56"), each one argument.
QStringList Arguments(const TPgdas &holder, const QString &browser, int mes, int ano, Money revenue);
QHash<QString, QString> Environment(const TPgdas &holder);

// The six other revenues of the month (sp_locate_outra_receita, not accumulated, from 1 January).
Money Revenue(db::Connection &conn, int empresa, int filial, const QDate &month);

// The branch's stored access code ("" when none).
QString StoredAccessCode(db::Connection &conn, int empresa, int filial);
// Stores the code when it differs from the stored one (one UPDATE OR INSERT); true when it stored.
bool StoreAccessCode(db::Connection &conn, int empresa, int filial, const QString &code);

} // namespace pgdas
