#include "fiscal/declarations/Pgdas.h"

#include "framework/db/Statement.h"
#include "framework/routines/TextRoutines.h"

namespace pgdas {

ExternalProgram Wendrax()
{
    ExternalProgram p;
    p.Key = QStringLiteral("Wendrax");
    p.DefaultPath = QStringLiteral("/opt/valtri/Pelmora/Wendrax.jar");
    p.NotInstalledMessage = QStringLiteral("Módulo Pgdas não foi localizado na máquina!");
    p.Title = QStringLiteral("o módulo Pgdas");
    p.JavaArchive = true;
    return p;
}

QStringList Arguments(const TPgdas &holder, const QString &browser, int mes, int ano, Money revenue)
{
    return {holder.Cnpj(),
            holder.Cpf(),
            // Never the code itself: a command line is readable by every user of the machine.
            QString::fromLatin1(kAccessCodePlaceholder),
            browser,
            ZeroPad(mes, 2) + ZeroPad(ano, 4),
            // The Brazilian form whatever the machine's locale says.
            revenue.toBrString(2, true)};
}

QHash<QString, QString> Environment(const TPgdas &holder)
{
    return {{QString::fromLatin1(kAccessCodeVariable), holder.CodigoAcesso()}};
}

Money Revenue(db::Connection &conn, int empresa, int filial, const QDate &month)
{
    db::Statement q(conn, QStringLiteral(
        "select coalesce(ror_val_mercadoria, 0) + coalesce(ror_val_combustivel, 0) + coalesce(ror_val_servico1, 0) "
        "+ coalesce(ror_val_servico2, 0) + coalesce(ror_val_materia_prima, 0) + coalesce(ror_val_outras_receitas, 0) "
        "from sp_locate_outra_receita(:empresa, :filial, :exercicio, 'N', :periodo)"));
    q.bind(QStringLiteral("empresa"), empresa);
    q.bind(QStringLiteral("filial"), filial);
    q.bind(QStringLiteral("exercicio"), QDate(month.year(), month.month(), 1));
    q.bind(QStringLiteral("periodo"), QDate(month.year(), 1, 1));
    q.open();
    Money total;
    if (q.next() && !q.value(0).isNull())
        total = q.value(0).toMoney();
    q.close();
    return total;
}

QString StoredAccessCode(db::Connection &conn, int empresa, int filial)
{
    db::Statement q(conn, QStringLiteral(
        "select fa_codigo_acesso_pgdas from filial_acesso where id_empresa = :id_empresa and id_filial = :id_filial"));
    q.bind(QStringLiteral("id_empresa"), empresa);
    q.bind(QStringLiteral("id_filial"), filial);
    q.open();
    const QString code = q.next() ? q.value(0).toString() : QString();
    q.close();
    return code;
}

bool StoreAccessCode(db::Connection &conn, int empresa, int filial, const QString &code)
{
    if (StoredAccessCode(conn, empresa, filial) == code)
        return false;
    // One statement: the branch never goes without its row half-way, as a delete followed by an
    // insert outside a transaction could leave it.
    db::Statement st(conn, QStringLiteral(
        "update or insert into filial_acesso (id_empresa, id_filial, fa_codigo_acesso_pgdas) "
        "values (:id_empresa, :id_filial, :codigo) matching (id_empresa, id_filial)"));
    st.bind(QStringLiteral("id_empresa"), empresa);
    st.bind(QStringLiteral("id_filial"), filial);
    st.bind(QStringLiteral("codigo"), code);
    st.execute();
    return true;
}

} // namespace pgdas
