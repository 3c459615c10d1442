#include "fiscal/registers/CompanyBranches.h"

#include "database/CompanyDefaults.h"
#include "fiscal/core/datamodule/AccountingValue.h"
#include "framework/dataset/MemoryDataSet.h"
#include "framework/dataset/RegisterTable.h"
#include "framework/dataset/SqlBuilders.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/dataset/StoredProc.h"
#include "framework/db/Connection.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/MessageBoxes.h"
#include "framework/routines/RegistrationChecks.h"
#include "framework/routines/TextRoutines.h"

#include <QDateTime>
#include <algorithm>

namespace {

struct FieldDef
{
    const char *name;
    FieldType type;
    int size;
};

// The branch row: the inspector's fields in their order, then the hidden ones.
const FieldDef kFields[] = {
    {"FL_NOME", FieldType::String, 60},
    {"FL_CGC", FieldType::String, 14},
    {"FL_TIPO", FieldType::String, 10},
    {"FL_SITUACAO", FieldType::String, 1},
    {"FL_EXERCICIO_ABERTURA", FieldType::Date, 0},
    {"FL_INICIO_ATIVIDADE", FieldType::Date, 0},
    {"ID_REGIME", FieldType::Integer, 0},
    {"ID_INFAZ", FieldType::Integer, 0},
    {"ID_MUNICIPIO", FieldType::Integer, 0},
    {"FL_INSCRICAOESTADUAL", FieldType::String, 15},
    {"FL_INSCRICAOMUNICIPAL", FieldType::String, 20},
    {"FL_RESPONSAVEL", FieldType::String, 60},
    {"FL_RESPONSAVEL_CPF", FieldType::String, 11},
    {"FL_ENDERECO", FieldType::String, 60},
    {"FL_COMPLEMENTO", FieldType::String, 60},
    {"FL_CONTATO", FieldType::String, 60},
    {"FL_BAIRRO", FieldType::String, 60},
    {"FL_CEP", FieldType::String, 8},
    {"FL_EXERCICIO", FieldType::Date, 0},
    {"FL_TEL", FieldType::String, 14},
    {"FL_FAX", FieldType::String, 14},
    {"FL_MATRIZ", FieldType::String, 1},
    {"PAR_GERAR_GRANDE_TOTAL", FieldType::String, 1},
    {"PAR_CGA_INCRICAO", FieldType::String, 20},
    {"PAR_CGA_ORDEM", FieldType::String, 20},
    {"PAR_CGA_DIGITO", FieldType::String, 20},
    {"PAR_TABELA_20", FieldType::String, 20},
    {"PAR_CODIGO_21", FieldType::String, 20},
    {"PAR_ITEM_22", FieldType::String, 20},
    {"PAR_ALIQUOTA_23", FieldType::String, 20},
    {"PAR_EMPRESA_24", FieldType::String, 20},
    {"PAR_ATIVIDADE_MUNICIPAL", FieldType::String, 20},
    {"PAR_ATIVIDADE_ESTADUAL", FieldType::String, 20},
    {"PAR_DIFERENCA_CONTABIL", FieldType::String, 20},
    {"PAR_NUMERO_EMPREGADO", FieldType::Integer, 0},
    {"PAR_NUMERO_EMPREGADO_SERV", FieldType::Integer, 0},
    {"PAR_ALIQ_FIXA_ISS", FieldType::String, 1},
    {"PAR_MES_MUDA_LUCRO_PRESUMIDO", FieldType::Integer, 0},
    {"PAR_CART_JUCEB", FieldType::String, 1},
    {"PAR_NUMERO_JUCEB", FieldType::String, 20},
    {"PAR_DATA_JUCEB", FieldType::Date, 0},
    {"PAR_INFORMACAO_CARTORIO", FieldType::String, 40},
    {"SD_INICIAL_ICMS", FieldType::Bcd, 0},
    {"SD_INICIAL_IPI", FieldType::Bcd, 0},
    {"SD_FAT_BRUTO_ANTERIOR", FieldType::Bcd, 0},
    {"FL_DTVALIDADENF", FieldType::Date, 0},
    {"FL_DTVALIDADENF_SERVICO", FieldType::Date, 0},
    {"ID_FILIAL_CONTABIL", FieldType::Integer, 0},
    {"FL_ANEXO_SIMPLES", FieldType::String, 1},
    {"FL_PEGAR_ACUMULADO_PAGON", FieldType::String, 1},
    {"FL_ACUMULADO_PAGON", FieldType::Bcd, 0},
    // not in the inspector
    {"ID_EMPRESA", FieldType::Integer, 0},
    {"ID_FILIAL", FieldType::Integer, 0},
    {"ID_USUARIO", FieldType::Integer, 0},
    {"DT_UPDATE", FieldType::DateTime, 0},
    {"PAR_GERAR_DEMONSTRATIVO", FieldType::String, 1},
    {"DATA_STATE", FieldType::Integer, 0},
    // the month the row was loaded from, and its place in the table's order
    {"FL_EXERCICIO_LIDO", FieldType::Date, 0},
    {"ROW_SEQ", FieldType::Integer, 0},
};

// Captions of the fields whose values the row checks and the text checks name.
const char *const kCaptions[][2] = {
    {"FL_NOME", "Estabelecimento"},           {"FL_CGC", "C.N.P.J."},
    {"FL_TIPO", "Tipo(NO)"},                  {"FL_INSCRICAOESTADUAL", "Inscrição Estadual"},
    {"FL_INSCRICAOMUNICIPAL", "Inscrição Municipal"}, {"FL_RESPONSAVEL", "Responsável"},
    {"FL_RESPONSAVEL_CPF", "CPF Responsável"}, {"FL_ENDERECO", "Endereço"},
    {"FL_COMPLEMENTO", "Número"},             {"FL_CONTATO", "Contato"},
    {"FL_BAIRRO", "Bairro"},                  {"FL_CEP", "Cep"},
    {"FL_TEL", "Telefone"},                   {"FL_FAX", "Fax"},
    {"PAR_CGA_INCRICAO", "C.G.A. Inscrição"},  {"PAR_CGA_ORDEM", "C.G.A. Ordem"},
    {"PAR_CGA_DIGITO", "C.G.A. Digito"},      {"PAR_ATIVIDADE_MUNICIPAL", "Código Atividade Municipal"},
    {"PAR_ATIVIDADE_ESTADUAL", "Código Atividade Estadual"}, {"PAR_NUMERO_JUCEB", "Número Cartório/JUCEB"},
    {"PAR_INFORMACAO_CARTORIO", "Informações para Cartório"},
};

QDate monthStart(const QDate &d) { return d.isValid() ? QDate(d.year(), d.month(), 1) : d; }

// Empty as the register counts it: null, blank text or zero.
bool isEmptyValue(const DataField &f) { return IsFieldEmpty(f); }

QString labelOf(const QString &field)
{
    for (const auto &c : kCaptions)
        if (field == QLatin1String(c[0]))
            return QString::fromUtf8(c[1]);
    return field;
}

// The branch rows: a load hands its rows over and reopens the table, so that every control
// bound to it hears of the new rows at once (one reset) and shows the first one.
class BranchTable : public MemoryDataSet
{
public:
    using MemoryDataSet::MemoryDataSet;
    QList<QVector<QVariant>> pending;

protected:
    void openData() override
    {
        for (QVector<QVariant> &row : pending)
            appendLoadedRow(std::move(row));
        pending.clear();
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The procedures of the walk, prepared once per connection.

class CompanyBranches::Procedures
{
public:
    explicit Procedures(db::Connection &c)
        : conn(c), insertFilial(&c, QStringLiteral("SP_INSERT_FILIAL")),
          updateFilial(&c, QStringLiteral("SP_UPDATE_FILIAL")),
          saldoInicial(c, QStringLiteral("SP_SALDO_INICIAL")), saldoFilial(c, QStringLiteral("SP_SALDO_FILIAL")),
          deleteHistorico(c, QStringLiteral("SP_DELETE_FILIAL")), defaults(c)
    {
    }
    db::Connection &conn;
    StoredProc insertFilial;
    StoredProc updateFilial;
    db::ProcedureCall saldoInicial;
    db::ProcedureCall saldoFilial;
    db::ProcedureCall deleteHistorico;
    NewCompanyDefaults defaults;
};

// ---------------------------------------------------------------------------------------------

CompanyBranches::CompanyBranches(QObject *parent) : QObject(parent), m_table(new BranchTable(this))
{
    m_table->setObjectName(QStringLiteral("TbFilial"));
    buildFields();
    m_table->open();
    m_table->afterEditHandler = [this](MemoryDataSet &) { afterEdit(); };
    m_table->beforePostHandler = [this](MemoryDataSet &) { beforePost(); };
}

CompanyBranches::~CompanyBranches() = default;

const QStringList &CompanyBranches::FieldNames()
{
    static const QStringList names = [] {
        QStringList l;
        for (const FieldDef &f : kFields)
            l << QString::fromLatin1(f.name);
        return l;
    }();
    return names;
}

void CompanyBranches::buildFields()
{
    for (const FieldDef &d : kFields) {
        DataField &f = m_table->addField(QString::fromLatin1(d.name), d.type, d.size);
        f.setDisplayLabel(labelOf(f.fieldName()));
    }
    for (const char *hidden : {"ID_EMPRESA", "ID_FILIAL", "ID_USUARIO", "DT_UPDATE", "PAR_GERAR_DEMONSTRATIVO",
                               "DATA_STATE", "FL_EXERCICIO_LIDO", "ROW_SEQ"})
        m_table->fieldByName(QString::fromLatin1(hidden)).setVisible(false);
}

int CompanyBranches::seqOf(int row) const
{
    return m_table->valueAt(row, m_table->fieldByName(QStringLiteral("ROW_SEQ")).index()).toInt();
}

void CompanyBranches::Clear()
{
    m_table->cancel();
    m_table->emptyTable();
    m_removed.clear();
    m_answers.clear();
    m_taxOfType.clear();
    m_empresa = 0;
}

// ---------------------------------------------------------------------------------------------
// Loading

int CompanyBranches::taxOfType(db::Connection &c, int regime, const QString &tipo)
{
    const QString key = QStringLiteral("%1/%2").arg(regime).arg(tipo);
    const auto it = m_taxOfType.constFind(key);
    if (it != m_taxOfType.constEnd())
        return *it;
    int tax = 0;
    if (regime > 0) {
        db::Statement q(c, QStringLiteral("select first 1 ir.id_imposto from imposto_regime ir"
                                          " join imposto i on i.id_imposto = ir.id_imposto"
                                          " where ir.id_regime = ? and i.im_tipo = ?"
                                          " order by ir.ir_depende, ir.ir_vigora, ir.id_imposto"));
        q.bind(0, regime);
        q.bind(1, tipo);
        q.open();
        if (q.next())
            tax = int(q.value(0).toInt());
        q.close();
    }
    m_taxOfType.insert(key, tax);
    return tax;
}

QDate CompanyBranches::BalanceDate(int empresa, int filial, const QDate &exercicio) const
{
    const bool current = empresa == CurrentEmpresa && filial == CurrentFilial && empresa > 0;
    const int year = current ? WorkingMonth.year() : (exercicio.isValid() ? exercicio.year() : WorkingMonth.year());
    return QDate(year - 1, 12, 1);
}

void CompanyBranches::Load(db::Connection &c, int empresa)
{
    Clear();
    m_empresa = empresa;
    if (empresa <= 0)
        return;
    // Only the parameters' own columns come from PARAMETRO_FILIAL: its ids and audit columns
    // would overwrite the branch's. The join is outer, so a branch without parameters (one made
    // before they existed) is listed too.
    QStringList select{QStringLiteral("f.*")};
    for (const QString &name : FieldNames())
        if (name.startsWith(QLatin1String("PAR_")))
            select << QStringLiteral("p.") + name;
    db::TransactionScope tr(c);
    db::Statement q(c, QStringLiteral("select %1 from sp_locate_filiais(?) f"
                                      " left join parametro_filial p"
                                      "   on p.id_empresa = f.rid_empresa and p.id_filial = f.rid_filial"
                                      " where f.rid_empresa = ? order by f.rid_filial")
                           .arg(select.join(QStringLiteral(", "))));
    q.bind(0, WorkingMonth);
    q.bind(1, empresa);
    q.open();
    // Column -> field: the procedure's columns lose their leading "R"; the others keep their name.
    QVector<int> target(q.columnCount(), -1);
    for (int i = 0; i < q.columnCount(); ++i) {
        const db::ColumnInfo &col = q.column(i);
        QString name = col.name.toUpper();
        if (col.relation.compare(QLatin1String("SP_LOCATE_FILIAIS"), Qt::CaseInsensitive) == 0
            && name.startsWith(QLatin1Char('R')))
            name = name.mid(1);
        if (const DataField *f = m_table->findField(name))
            target[i] = f->index();
    }
    const int n = m_table->fieldCount();
    const int stateField = m_table->fieldByName(QStringLiteral("DATA_STATE")).index();
    const int readField = m_table->fieldByName(QStringLiteral("FL_EXERCICIO_LIDO")).index();
    const int exField = m_table->fieldByName(QStringLiteral("FL_EXERCICIO")).index();
    const int seqField = m_table->fieldByName(QStringLiteral("ROW_SEQ")).index();
    QList<QVector<QVariant>> rows;
    while (q.next()) {
        QVector<QVariant> row(n);
        for (int i = 0; i < target.size(); ++i)
            if (target[i] >= 0)
                row[target[i]] = fromDbValue(q.value(i), m_table->field(target[i]).dataType());
        row[stateField] = branchstate::Loaded;
        row[readField] = row[exField];
        row[seqField] = m_nextSeq++;
        rows << row;
    }
    q.close();

    // Balances: the opening ICMS ("02") and IPI ("03") of the row's regime and last year's
    // gross revenue (kind "06"), dated 1 December of the year before.
    db::ProcedureCall saldo(c, QStringLiteral("SP_SALDO_INICIAL"));
    db::ProcedureCall acumulado(c, QStringLiteral("SP_SALDO_FILIAL"));
    const int filialField = m_table->fieldByName(QStringLiteral("ID_FILIAL")).index();
    const int regimeField = m_table->fieldByName(QStringLiteral("ID_REGIME")).index();
    for (QVector<QVariant> &row : rows) {
        const int filial = row[filialField].toInt();
        const QDate date = BalanceDate(empresa, filial, row[exField].toDate());
        const int regime = row[regimeField].toInt();
        for (const auto &[tipo, field] :
             {std::pair{fiscal::taxtype::Icms, "SD_INICIAL_ICMS"}, {fiscal::taxtype::Ipi, "SD_INICIAL_IPI"}}) {
            Money value;
            if (const int tax = taxOfType(c, regime, tipo)) {
                saldo.clear();
                saldo.set(QStringLiteral("PID_EMPRESA"), empresa);
                saldo.set(QStringLiteral("PID_FILIAL"), filial);
                saldo.set(QStringLiteral("PID_IMPOSTO"), tax);
                saldo.set(QStringLiteral("PSD_EXERCICIO"), date);
                saldo.set(QStringLiteral("PTIPO"), QStringLiteral("X"));
                saldo.execute();
                value = saldo.output(QStringLiteral("RSD_SALDO")).toMoney();
            }
            row[m_table->fieldByName(QString::fromLatin1(field)).index()] = QVariant::fromValue(value);
        }
        acumulado.clear();
        acumulado.set(QStringLiteral("PID_EMPRESA"), empresa);
        acumulado.set(QStringLiteral("PID_FILIAL"), filial);
        acumulado.set(QStringLiteral("PSD_EXERCICIO"), date);
        acumulado.set(QStringLiteral("PSD_TIPO"), QStringLiteral("06"));
        acumulado.set(QStringLiteral("PTIPO"), QStringLiteral("X"));
        acumulado.execute();
        row[m_table->fieldByName(QStringLiteral("SD_FAT_BRUTO_ANTERIOR")).index()] =
            QVariant::fromValue(acumulado.output(QStringLiteral("RSD_VALOR")).toMoney());
    }
    tr.commit();
    auto *table = static_cast<BranchTable *>(m_table);
    table->close();
    table->pending = std::move(rows);
    table->open();
}

// ---------------------------------------------------------------------------------------------
// Edits

void CompanyBranches::AddBranch(int empresa)
{
    m_table->checkBrowseMode();
    const bool first = m_table->isEmpty();
    // A new branch keeps the head office's accounting-difference rule, so that a document typed
    // alike saves alike in every branch of the company.
    QVariant difference = QStringLiteral("N");
    {
        const int matriz = m_table->fieldByName(QStringLiteral("FL_MATRIZ")).index();
        const int rule = m_table->fieldByName(QStringLiteral("PAR_DIFERENCA_CONTABIL")).index();
        for (int row = 0; row < m_table->recordCount(); ++row)
            if (m_table->valueAt(row, matriz).toString() == QLatin1String("S")) {
                const QString headOffice = m_table->valueAt(row, rule).toString().trimmed();
                if (!headOffice.isEmpty())
                    difference = headOffice;
                break;
            }
    }
    m_table->append();
    auto set = [this](const char *field, const QVariant &v) {
        m_table->fieldByName(QString::fromLatin1(field)).setValue(v);
    };
    set("DATA_STATE", branchstate::New);
    set("ROW_SEQ", m_nextSeq++);
    set("ID_EMPRESA", empresa > 0 ? QVariant(empresa) : QVariant());
    set("FL_MATRIZ", first ? QStringLiteral("S") : QStringLiteral("N"));
    set("FL_EXERCICIO", WorkingMonth);
    set("FL_SITUACAO", QStringLiteral("0"));
    set("PAR_GERAR_GRANDE_TOTAL", QStringLiteral("N"));
    set("PAR_MES_MUDA_LUCRO_PRESUMIDO", 0);
    set("PAR_GERAR_DEMONSTRATIVO", QStringLiteral("N"));
    set("PAR_DIFERENCA_CONTABIL", difference);
    set("FL_ANEXO_SIMPLES", QStringLiteral("N"));
}

void CompanyBranches::EditCurrent(int empresa)
{
    if (m_table->isEmpty() || m_table->isEditing())
        return;
    m_empresa = empresa;
    m_table->edit();
}

void CompanyBranches::afterEdit()
{
    // Every edit, whichever control starts it: the row belongs to the company, and a loaded row
    // becomes a change valid from the working month (its own month stays in FL_EXERCICIO_LIDO).
    if (m_empresa > 0)
        m_table->fieldByName(QStringLiteral("ID_EMPRESA")).setValue(m_empresa);
    DataField &state = m_table->fieldByName(QStringLiteral("DATA_STATE"));
    if (state.asInteger() == branchstate::Loaded) {
        state.setValue(branchstate::Changed);
        m_table->fieldByName(QStringLiteral("FL_EXERCICIO")).setValue(WorkingMonth);
    }
}

void CompanyBranches::RemoveCurrent(bool historyRowOnly)
{
    if (m_table->isEmpty())
        return;
    if (m_table->state() == DataSetState::Insert) {
        m_table->cancel();   // a row still being added is simply dropped
        return;
    }
    m_table->cancel();
    const int state = m_table->fieldByName(QStringLiteral("DATA_STATE")).asInteger();
    if (state != branchstate::New) {
        Removed r;
        r.seq = seqOf(m_table->currentRow());
        r.state = historyRowOnly ? branchstate::HistoryRemoved : branchstate::Removed;
        r.filial = m_table->fieldByName(QStringLiteral("ID_FILIAL")).asInteger();
        r.exercicio = m_table->fieldByName(QStringLiteral("FL_EXERCICIO_LIDO")).asDate();
        r.nome = m_table->fieldByName(QStringLiteral("FL_NOME")).asString();
        m_removed << r;
        m_answers.remove(r.seq);
    }
    m_table->remove();
}

int CompanyBranches::CountInState(int state) const
{
    int n = 0;
    if (state == branchstate::Removed || state == branchstate::HistoryRemoved) {
        for (const Removed &r : m_removed)
            n += r.state == state ? 1 : 0;
        return n;
    }
    const int f = m_table->fieldByName(QStringLiteral("DATA_STATE")).index();
    for (int row = 0; row < m_table->recordCount(); ++row)
        n += m_table->valueAt(row, f).toInt() == state ? 1 : 0;
    return n;
}

bool CompanyBranches::HasChanges() const
{
    return !m_removed.isEmpty() || CountInState(branchstate::New) > 0 || CountInState(branchstate::Changed) > 0;
}

int CompanyBranches::HeadOffices() const
{
    // Only the rows that stay: a removed head office is gone after the save.
    const int f = m_table->fieldByName(QStringLiteral("FL_MATRIZ")).index();
    int n = 0;
    for (int row = 0; row < m_table->recordCount(); ++row)
        n += m_table->valueAt(row, f).toString().trimmed().compare(QLatin1String("S"), Qt::CaseInsensitive) == 0;
    return n;
}

// ---------------------------------------------------------------------------------------------
// Checks

QString CompanyBranches::RowFault() const
{
    const MemoryDataSet &t = *m_table;
    auto field = [&t](const char *name) -> const DataField & { return t.fieldByName(QString::fromLatin1(name)); };
    const struct
    {
        const char *field;
        const char *message;
    } required[] = {
        {"ID_REGIME", "O campo [Regime Tributário] deve ser preenchido !"},
        {"FL_EXERCICIO_ABERTURA", "O campo [Data Abertura] deve ser preenchido !"},
        {"ID_INFAZ", "O campo [Infaz] deve ser preenchido ! As Infaz são cadastradas em Cadastro > Infaz."},
        {"FL_RESPONSAVEL", "O campo [Responsável] deve ser preenchido !"},
        {"FL_CONTATO", "O campo [Contato] deve ser preenchido !"},
    };
    const bool infazNeeded = !InfazRegistered || InfazRegistered();
    for (const auto &r : required)
        if (isEmptyValue(field(r.field)) && (infazNeeded || qstrcmp(r.field, "ID_INFAZ") != 0))
            return QString::fromUtf8(r.message);
    const QString cnpj = field("FL_CGC").asString().trimmed();
    if (!cnpj.isEmpty() && !ValidaCNPJ(cnpj))
        return QStringLiteral("C.N.P.J. inválido !");
    const QString cpf = field("FL_RESPONSAVEL_CPF").asString().trimmed();
    if (!cpf.isEmpty() && !ValidaCPF(cpf))
        return QStringLiteral("C.P.F Responsável inválido !");
    const QString ie = field("FL_INSCRICAOESTADUAL").asString().trimmed();
    if (!ie.isEmpty()) {
        // A municipality that is not in the look-up gives no state, and no state accepts it.
        const QString uf = StateOfMunicipality ? StateOfMunicipality(field("ID_MUNICIPIO").asInteger()) : QString();
        if (!ValidaInscricaoEstadual(uf, ie))
            return QStringLiteral("Inscr. Estadual inválida para o estado !");
    }
    // What the database could not store is told here, in the user's terms, rather than as an
    // error of the save.
    for (int i = 0; i < t.fieldCount(); ++i) {
        const QString fault = TextValueFault(t.field(i), t.field(i).value());
        if (!fault.isEmpty())
            return fault;
    }
    return {};
}

void CompanyBranches::beforePost()
{
    if (m_walking)
        return;
    const QString fault = RowFault();
    if (!fault.isEmpty())
        throw EsysDatabaseError(fault);
    m_table->fieldByName(QStringLiteral("DT_UPDATE")).setValue(QDateTime::currentDateTime());
    m_table->fieldByName(QStringLiteral("ID_USUARIO")).setValue(UserId > 0 ? QVariant(UserId) : QVariant());
}

QString CompanyBranches::HistoryQuestion(int row) const
{
    const QString nome = m_table->valueAt(row, m_table->fieldByName(QStringLiteral("FL_NOME")).index()).toString();
    return QStringLiteral("ATENÇÃO!!! Você realizou uma alteração no cadastro da filial [") + nome
           + QStringLiteral("]. ") + QLatin1Char('\r')
           + QStringLiteral("Se esta alteração é para vigorar a partir do mês que está no ") + QLatin1Char('\r')
           + QStringLiteral("roda-pé do sistema, responda SIM.") + QStringLiteral("\r\n")
           + QStringLiteral("Responda NÃO caso esta alteração seja uma correção.");
}

QList<int> CompanyBranches::RowsAskingHistory() const
{
    QList<int> rows;
    const int stateField = m_table->fieldByName(QStringLiteral("DATA_STATE")).index();
    const int readField = m_table->fieldByName(QStringLiteral("FL_EXERCICIO_LIDO")).index();
    for (int row = 0; row < m_table->recordCount(); ++row)
        if (m_table->valueAt(row, stateField).toInt() == branchstate::Changed
            && monthStart(m_table->valueAt(row, readField).toDate()) != WorkingMonth)
            rows << row;
    return rows;
}

bool CompanyBranches::AskHistoryQuestions(const std::function<int(const QString &)> &ask)
{
    m_answers.clear();
    for (int row : RowsAskingHistory()) {
        const int answer = ask(HistoryQuestion(row));
        if (answer == MessageBoxProvider::Cancel) {
            m_answers.clear();
            return false;
        }
        m_answers.insert(seqOf(row), answer == MessageBoxProvider::Yes);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The walk

void CompanyBranches::writeBalances(db::Connection &c, int empresa, int filial, const QDate &exercicio)
{
    const QDate date = BalanceDate(empresa, filial, exercicio);
    const int regime = m_table->fieldByName(QStringLiteral("ID_REGIME")).asInteger();
    for (const auto &[tipo, field] :
         {std::pair{fiscal::taxtype::Icms, "SD_INICIAL_ICMS"}, {fiscal::taxtype::Ipi, "SD_INICIAL_IPI"}}) {
        const int tax = taxOfType(c, regime, tipo);
        if (!tax)
            continue;   // the regime has no such tax: no balance to keep
        db::ProcedureCall &p = m_procs->saldoInicial;
        p.clear();
        p.set(QStringLiteral("PID_EMPRESA"), empresa);
        p.set(QStringLiteral("PID_FILIAL"), filial);
        p.set(QStringLiteral("PID_IMPOSTO"), tax);
        p.set(QStringLiteral("PSD_EXERCICIO"), date);
        p.set(QStringLiteral("PSD_SALDO"), m_table->fieldByName(QString::fromLatin1(field)).asMoney());
        p.set(QStringLiteral("PTIPO"), QStringLiteral("U"));
        p.execute();
    }
    db::ProcedureCall &p = m_procs->saldoFilial;
    p.clear();
    p.set(QStringLiteral("PID_EMPRESA"), empresa);
    p.set(QStringLiteral("PID_FILIAL"), filial);
    p.set(QStringLiteral("PSD_EXERCICIO"), date);
    p.set(QStringLiteral("PSD_TIPO"), QStringLiteral("06"));
    p.set(QStringLiteral("PSD_ALIQUOTA"), Money());
    p.set(QStringLiteral("PSD_VALOR"), m_table->fieldByName(QStringLiteral("SD_FAT_BRUTO_ANTERIOR")).asMoney().rounded(2));
    p.set(QStringLiteral("PTIPO"), QStringLiteral("U"));
    p.execute();
}

void CompanyBranches::refuseWhenBranchHasDocuments(db::Connection &c, int empresa, int filial, const QString &nome,
                                                  bool historyRowOnly)
{
    if (historyRowOnly) {
        // Another history row keeps the branch, and its documents with it.
        db::Statement rows(c, QStringLiteral("select count(*) from filial where id_empresa = ? and id_filial = ?"));
        rows.bind(0, empresa);
        rows.bind(1, filial);
        rows.open();
        const qint64 n = rows.next() ? rows.value(0).toInt() : 0;
        rows.close();
        if (n > 1)
            return;
    }
    db::Statement docs(c, QStringLiteral(
        "select 1 from rdb$database where"
        " exists (select 1 from lancamento_entrada where id_empresa = :e and id_filial = :f)"
        " or exists (select 1 from lancamento_saida where id_empresa = :e and id_filial = :f)"
        " or exists (select 1 from lancamento_servico where id_empresa = :e and id_filial = :f)"
        " or exists (select 1 from lancamento_servico_ent where id_empresa = :e and id_filial = :f)"));
    docs.bind(QStringLiteral("e"), empresa);
    docs.bind(QStringLiteral("f"), filial);
    docs.open();
    const bool has = docs.next();
    docs.close();
    if (has)
        throw EsysDatabaseError(QStringLiteral("A filial [%1] tem lançamentos e não pode ser excluída !").arg(nome));
}

CompanyBranches::WriteResult CompanyBranches::Write(db::Connection &c, int empresa)
{
    WriteResult result;
    if (!m_procs || &m_procs->conn != &c)
        m_procs = std::make_unique<Procedures>(c);
    m_table->checkBrowseMode();

    // Every row in the table's order, the removed ones in their places.
    struct Step
    {
        int seq;
        int row;              // row of the table, -1 for a removed one
        const Removed *removed;
    };
    QList<Step> steps;
    for (int row = 0; row < m_table->recordCount(); ++row)
        steps << Step{seqOf(row), row, nullptr};
    for (const Removed &r : m_removed)
        steps << Step{r.seq, -1, &r};
    std::sort(steps.begin(), steps.end(), [](const Step &a, const Step &b) { return a.seq < b.seq; });

    const int keepRow = m_table->currentRow();
    m_walking = true;
    struct Restore
    {
        CompanyBranches *self;
        int row;
        ~Restore()
        {
            self->m_walking = false;
            if (row >= 0 && row < self->m_table->recordCount())
                self->m_table->setCurrentRow(row);
        }
    } restore{this, keepRow};

    // The values the procedures take, from the row as it is, some of them given here: the
    // row itself is never changed, so that a retried attempt writes the same.
    auto call = [&](StoredProc &proc, int filial, const QDate &exercicio) {
        SetProcParams(proc, *m_table, false);
        proc.setParam(QStringLiteral("PID_EMPRESA"), empresa);
        proc.setParam(QStringLiteral("PID_FILIAL"), filial > 0 ? db::Value(filial) : db::Value());
        proc.setParam(QStringLiteral("PFL_EXERCICIO"), exercicio);
        ExecStoredProc(proc);
    };

    for (const Step &s : steps) {
        if (s.removed) {
            refuseWhenBranchHasDocuments(c, empresa, s.removed->filial, s.removed->nome,
                                         s.removed->state == branchstate::HistoryRemoved);
            if (s.removed->state == branchstate::Removed) {
                db::Statement del(c, QStringLiteral("delete from filial where id_empresa = ? and id_filial = ?"));
                del.bind(0, empresa);
                del.bind(1, s.removed->filial);
                del.execute();
            } else {
                db::ProcedureCall &p = m_procs->deleteHistorico;
                p.clear();
                p.set(QStringLiteral("PID_EMPRESA"), empresa);
                p.set(QStringLiteral("PID_FILIAL"), s.removed->filial);
                p.set(QStringLiteral("PFL_EXERCICIO"), s.removed->exercicio);
                p.execute();
            }
            if (empresa == CurrentEmpresa && s.removed->filial == CurrentFilial)
                result.currentBranchChanged = true;
            continue;
        }
        m_table->setCurrentRow(s.row);
        const int state = m_table->fieldByName(QStringLiteral("DATA_STATE")).asInteger();
        if (state == branchstate::New) {
            const QDate exercicio = monthStart(m_table->fieldByName(QStringLiteral("FL_EXERCICIO_ABERTURA")).asDate());
            call(m_procs->insertFilial, 0, exercicio);
            const int filial = int(GetProcResult(m_procs->insertFilial, QStringLiteral("ID_FILIAL"), 0).toInt());
            writeBalances(c, empresa, filial, exercicio);
            m_procs->defaults.WriteBranch(empresa, filial, exercicio.year(), UserId);
            result.insertedBranches << filial;
        } else if (state == branchstate::Changed) {
            const int filial = m_table->fieldByName(QStringLiteral("ID_FILIAL")).asInteger();
            const QDate own = monthStart(m_table->fieldByName(QStringLiteral("FL_EXERCICIO_LIDO")).asDate());
            QDate exercicio = own;
            bool newHistoryRow = false;
            if (own != WorkingMonth) {
                const auto answer = m_answers.constFind(s.seq);
                if (answer == m_answers.constEnd())
                    throw EsysDatabaseError(
                        QStringLiteral("A alteração da filial [%1] não foi confirmada.")
                            .arg(m_table->fieldByName(QStringLiteral("FL_NOME")).asString()));
                newHistoryRow = *answer;
                if (newHistoryRow)
                    exercicio = WorkingMonth;
            }
            call(newHistoryRow ? m_procs->insertFilial : m_procs->updateFilial, filial, exercicio);
            writeBalances(c, empresa, filial, exercicio);
            if (empresa == CurrentEmpresa && filial == CurrentFilial)
                result.currentBranchChanged = true;
        }
    }
    return result;
}
