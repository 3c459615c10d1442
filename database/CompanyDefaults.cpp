#include "database/CompanyDefaults.h"

#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"

#include <QDate>
#include <QDateTime>

const QList<NewBranchBook> &NewBranchBooks()
{
    static const QList<NewBranchBook> books = {
        {"00", "LIVRO DE ENTRADAS"},
        {"01", "LIVRO DE SAÍDAS"},
        {"02", "LIVRO DE SERVIÇOS"},
        {"03", "LIVRO DE APURAÇÃO DO ICMS"},
        {"04", "LIVRO DE APURAÇÃO DO ICMS SUBSTITUIDO"},
        {"05", "LIVRO DE APURAÇÃO DO IPI"},
    };
    return books;
}

NewCompanyDefaults::NewCompanyDefaults(db::Connection &c) : m_c(c) {}

NewCompanyDefaults::~NewCompanyDefaults() = default;

void NewCompanyDefaults::WriteCompany(int empresa, int usuario)
{
    db::Statement find(m_c, QStringLiteral("select 1 from centro_custo where id_empresa = ? and id_custo = ?"));
    find.bind(0, empresa);
    find.bind(1, 1);
    find.open();
    const bool hasDefaultCentre = find.next();
    find.close();
    if (!hasDefaultCentre)
        db::callProcedure(m_c, QStringLiteral("SP_INSERT_CUSTO"),
                          {{QStringLiteral("PID_EMPRESA"), empresa},
                           {QStringLiteral("PID_CUSTO"), 1},
                           {QStringLiteral("PCU_DESCRICAO"), QStringLiteral("ADM")},
                           {QStringLiteral("PCU_OBSERVACAO"), QStringLiteral("CENTRO DE CUSTO PADRÃO")},
                           {QStringLiteral("PID_USUARIO"), usuario ? db::Value(usuario) : db::Value()},
                           {QStringLiteral("PDT_UPDATE"), QDateTime(QDate::currentDate(), QTime(0, 0))},
                           {QStringLiteral("PID_CUSTO_CONTABIL"), 1}});
    db::callProcedure(m_c, QStringLiteral("SP_INSERT_CONFIGURACAO_INICIAL"), {{QStringLiteral("PID_EMPRESA"), empresa}});
}

void NewCompanyDefaults::WriteBranch(int empresa, int filial, int ano, int usuario)
{
    if (!m_livro) {
        m_livro = std::make_unique<db::ProcedureCall>(m_c, QStringLiteral("SP_INSERT_LIVRO_FISCAL"));
        m_numero = std::make_unique<db::ProcedureCall>(m_c, QStringLiteral("SP_INSERT_NUMERO_FISCAL"));
        m_acesso = std::make_unique<db::ProcedureCall>(m_c, QStringLiteral("SP_EMP_ACESSO"));
    }
    const db::Value user = usuario ? db::Value(usuario) : db::Value();
    const QDateTime now = QDateTime::currentDateTime();
    for (const NewBranchBook &book : NewBranchBooks()) {
        m_livro->clear();
        m_livro->set(QStringLiteral("PID_EMPRESA"), empresa);
        m_livro->set(QStringLiteral("PID_FILIAL"), filial);
        m_livro->set(QStringLiteral("PLV_DESCRICAO"), QString::fromUtf8(book.descricao));
        m_livro->set(QStringLiteral("PLV_TIPO"), QString::fromLatin1(book.tipo));
        m_livro->set(QStringLiteral("PID_USUARIO"), user);
        m_livro->set(QStringLiteral("PDT_UPDATE"), now);
        m_livro->execute();
        m_numero->clear();
        m_numero->set(QStringLiteral("PID_EMPRESA"), empresa);
        m_numero->set(QStringLiteral("PID_FILIAL"), filial);
        m_numero->set(QStringLiteral("PID_LIVRO"), m_livro->output(QStringLiteral("RID_LIVRO")));
        m_numero->set(QStringLiteral("PLV_ANO"), ano);
        m_numero->set(QStringLiteral("PLV_PAGINA"), 2);
        m_numero->set(QStringLiteral("PLV_NUMERO"), 1);
        // A new book's first page is page 1: its first printed page said "FOLHA 0002".
        m_numero->set(QStringLiteral("PLV_INICIAL"), 1);
        m_numero->execute();
    }
    if (usuario) {
        m_acesso->clear();
        m_acesso->set(QStringLiteral("PID_EMPRESA"), empresa);
        m_acesso->set(QStringLiteral("PID_FILIAL"), filial);
        m_acesso->set(QStringLiteral("PID_USUARIO"), usuario);
        m_acesso->set(QStringLiteral("PAC_BROWSE"), QStringLiteral("S"));
        m_acesso->execute();
    }
}

void WriteNewCompanyDefaults(db::Connection &c, const NewCompanyRows &rows)
{
    NewCompanyDefaults defaults(c);
    defaults.WriteCompany(rows.empresa, rows.usuario);
    defaults.WriteBranch(rows.empresa, rows.filial, rows.ano, rows.usuario);
}
