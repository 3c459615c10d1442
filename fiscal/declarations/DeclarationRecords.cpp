#include "fiscal/declarations/DeclarationRecords.h"

#include "fiscal/common/CompanyBranchPicker.h"
#include "fiscal/core/datamodule/FiscalDataModule.h"
#include "framework/datamodule/DataModule.h"
#include "framework/dataset/SqlQuery.h"
#include "framework/db/ProcedureInfo.h"
#include "framework/db/Statement.h"
#include "framework/routines/Errors.h"
#include "framework/routines/FixedWidth.h"
#include "framework/routines/TextRoutines.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QPalette>
#include <QStandardItemModel>
#include <QTreeView>
#include <QWidget>

// ------------------------------------------------------------------------ the record

DeclarationRecord::DeclarationRecord(const DeclarationFields &fields) : m_fields(fields)
{
    for (int i = 0; i < m_fields.size(); ++i)
        m_index.insert(m_fields[i].name.toUpper(), i);
    Clear();
}

QVariant DeclarationRecord::Value(const QString &field) const
{
    const auto it = m_index.constFind(field.toUpper());
    if (it == m_index.constEnd())
        throw SysError(QStringLiteral("Campo [%1] não encontrado").arg(field));
    return m_values[*it];
}

void DeclarationRecord::SetValue(const QString &field, const QVariant &value)
{
    const auto it = m_index.constFind(field.toUpper());
    if (it == m_index.constEnd())
        throw SysError(QStringLiteral("Campo [%1] não encontrado").arg(field));
    QVariant v = value;
    if (!v.isNull()) {
        switch (m_fields[*it].type) {
        case DeclarationFieldType::Money:
            if (v.typeId() != qMetaTypeId<Money>())
                v = QVariant::fromValue(v.canConvert<qlonglong>() && v.typeId() != QMetaType::QString
                                            ? Money::fromInt(v.toLongLong())
                                            : Money::parse(v.toString()));
            break;
        case DeclarationFieldType::Integer:
            v = v.typeId() == qMetaTypeId<Money>() ? QVariant(int(v.value<Money>().raw() / 10000)) : QVariant(v.toInt());
            break;
        case DeclarationFieldType::Date:
            v = v.typeId() == QMetaType::QDateTime ? QVariant(v.toDateTime().date()) : QVariant(v.toDate());
            break;
        case DeclarationFieldType::Text:
            v = v.toString();
            break;
        }
    }
    if (m_values[*it] != v || m_values[*it].isNull() != v.isNull()) {
        m_values[*it] = v;
        m_modified = true;
    }
}

Money DeclarationRecord::AsMoney(const QString &field) const
{
    const QVariant v = Value(field);
    return v.isNull() ? Money() : v.value<Money>();
}

int DeclarationRecord::AsInteger(const QString &field) const
{
    return Value(field).toInt();
}

QString DeclarationRecord::AsString(const QString &field) const
{
    return Value(field).toString();
}

QDate DeclarationRecord::AsDate(const QString &field) const
{
    return Value(field).toDate();
}

void DeclarationRecord::Clear()
{
    m_values = QList<QVariant>(m_fields.size());
    m_modified = false;
}

// ----------------------------------------------------------------------- P/U store

void LoadDeclaration(TsysDataModules &dm, const QString &procedure, const DeclarationKey &key,
                     DeclarationRecord &record)
{
    db::ProcedureResult out;
    dm.RunRead([&] {
        QHash<QString, db::Value> inputs;
        for (const auto &k : key)
            inputs.insert(QStringLiteral("P") + k.first, toDbValue(k.second));
        inputs.insert(QStringLiteral("PTIPO"), QStringLiteral("P"));
        out = db::callProcedure(dm.conn(), procedure, inputs);
    });
    for (const DeclarationField &f : record.Fields()) {
        const QString name = QStringLiteral("R") + f.name;
        if (!out.contains(name))
            continue;
        const db::Value v = out.value(name);
        if (!v.isNull())
            record.SetValue(f.name, fromDbValue(v));
    }
    record.SetModified(false);
}

void StoreDeclaration(TsysDataModules &dm, const QString &procedure, DeclarationRecord &record)
{
    QHash<QString, db::Value> inputs;
    for (const DeclarationField &f : record.Fields()) {
        const QVariant v = record.Value(f.name);
        db::Value dv;
        if (f.type == DeclarationFieldType::Money) {
            const Money m = v.isNull() ? Money() : v.value<Money>();
            if (!m.isZero())
                dv = m;
        } else if (!v.isNull()) {
            dv = toDbValue(v);
        }
        inputs.insert(QStringLiteral("P") + f.name, dv);
    }
    inputs.insert(QStringLiteral("PTIPO"), QStringLiteral("U"));
    dm.RunWork([&] { db::callProcedure(dm.conn(), procedure, inputs); });
    record.SetModified(false);
}

// --------------------------------------------------------------- branches to declare

const QStringList &DeclarationBranchFields()
{
    static const QStringList fields = {
        QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"), QStringLiteral("EM_NOMERAZAO"),
        QStringLiteral("ID_REGIME"), QStringLiteral("ID_INFAZ"), QStringLiteral("ID_MUNICIPIO"),
        QStringLiteral("FL_NOME"), QStringLiteral("FL_CGC"), QStringLiteral("FL_INSCRICAOESTADUAL"),
        QStringLiteral("FL_INSCRICAOMUNICIPAL"), QStringLiteral("FL_RESPONSAVEL"), QStringLiteral("FL_ENDERECO"),
        QStringLiteral("FL_COMPLEMENTO"), QStringLiteral("FL_CONTATO"), QStringLiteral("FL_BAIRRO"),
        QStringLiteral("FL_CEP"), QStringLiteral("FL_EXERCICIO"), QStringLiteral("FL_TEL"), QStringLiteral("FL_FAX"),
        QStringLiteral("ID_UF"), QStringLiteral("PAR_INFORMACAO_CARTORIO"), QStringLiteral("PAR_DATA_JUCEB"),
        QStringLiteral("PAR_NUMERO_JUCEB"), QStringLiteral("PAR_MES_MUDA_LUCRO_PRESUMIDO"),
        QStringLiteral("PAR_GERAR_DEMONSTRATIVO"), QStringLiteral("PAR_NUMERO_EMPREGADO"),
        QStringLiteral("PAR_DIFERENCA_CONTABIL"), QStringLiteral("PAR_ATIVIDADE_ESTADUAL"),
        QStringLiteral("PAR_ATIVIDADE_MUNICIPAL"), QStringLiteral("PAR_EMPRESA_24"), QStringLiteral("PAR_ALIQUOTA_23"),
        QStringLiteral("PAR_ITEM_22"), QStringLiteral("PAR_CODIGO_21"), QStringLiteral("PAR_TABELA_20"),
        QStringLiteral("PAR_CGA_DIGITO"), QStringLiteral("PAR_CGA_ORDEM"), QStringLiteral("PAR_CGA_INCRICAO"),
        QStringLiteral("PAR_GERAR_GRANDE_TOTAL")};
    return fields;
}

QList<DeclarationBranch> LoadDeclarationBranches(TsysDataModules_Fiscal &fiscal,
                                                 const CompanyBranchSelection *selection, int currentCompany,
                                                 int currentBranch, const QDate &date)
{
    QList<DeclarationBranch> branches;
    int position = 0, empresa = 0, filial = 0;
    auto copyOutputs = [](StoredProc &proc, DeclarationBranch &into) {
        for (int i = 0; i < proc.paramCount(); ++i) {
            const StoredProc::Param &p = proc.param(i);
            if (p.direction != StoredProc::Direction::Output || !p.name.startsWith(QLatin1Char('R')))
                continue;
            const QString name = p.name.mid(1);
            if (DeclarationBranchFields().contains(name))
                into.insert(name, fromDbValue(p.value));
        }
    };
    // The branches' rows are read in one transaction.
    db::TransactionScope reads(fiscal.connection(), fiscal.connection().autoTransactionOptions());
    while (NextSelectedBranch(selection, position, empresa, filial, currentCompany, currentBranch)) {
        DeclarationBranch b;
        for (const QString &f : DeclarationBranchFields())
            b.insert(f, QVariant());
        fiscal.Get_Filial(empresa, filial, date, QStringLiteral("ID_EMPRESA"), 0, true);
        if (fiscal.lookupFilial().holds())
            copyOutputs(fiscal.lookupFilial().proc(), b);
        fiscal.Get_ParametroFilial(empresa, filial, QStringLiteral("ID_EMPRESA"), 0, true);
        if (fiscal.lookupParametroFilial().holds())
            copyOutputs(fiscal.lookupParametroFilial().proc(), b);
        // The walk's keys stand even when the register has no row at the date.
        b.insert(QStringLiteral("ID_EMPRESA"), empresa);
        b.insert(QStringLiteral("ID_FILIAL"), filial);
        branches.append(b);
    }
    reads.commit();
    return branches;
}

// ---------------------------------------------------------------------- accountants

QList<Accountant> LoadAccountants(TsysDataModules &dm)
{
    QList<Accountant> list;
    dm.RunRead([&] {
        db::Statement q(dm.conn(), QStringLiteral("select * from  contador order by co_nome"));
        for (q.open(); q.next();) {
            Accountant a;
            a.id = int(q.value(QStringLiteral("ID_CONTADOR")).toInt());
            a.municipio = int(q.value(QStringLiteral("ID_MUNICIPIO")).toInt());
            a.nome = q.value(QStringLiteral("CO_NOME")).toString();
            a.crc = q.value(QStringLiteral("CO_CRC")).toString();
            a.cpf = q.value(QStringLiteral("CO_CPF")).toString();
            a.endereco = q.value(QStringLiteral("CO_ENDERECO")).toString();
            a.bairro = q.value(QStringLiteral("CO_BAIRRO")).toString();
            a.numero = q.value(QStringLiteral("CO_NUMERO")).toString();
            a.telefone = q.value(QStringLiteral("CO_TELEFONE")).toString();
            a.cep = q.value(QStringLiteral("CO_CEP")).toString();
            list.append(a);
        }
    });
    return list;
}

void CheckMonthAssessed(TsysDataModules_Fiscal &fiscal, const DeclarationBranch &branch, const QDate &month)
{
    const int empresa = branch.value(QStringLiteral("ID_EMPRESA")).toInt();
    const int filial = branch.value(QStringLiteral("ID_FILIAL")).toInt();
    if (fiscal.Get_SituacaoApuracao(empresa, filial, month) != QLatin1Char('2'))
        throw SysError(QStringLiteral("A Empresa [ (%1,%2) - %3 ] não está com o mês apurado !")
                           .arg(empresa)
                           .arg(filial)
                           .arg(branch.value(QStringLiteral("EM_NOMERAZAO")).toString()));
}

void WriteBranchBlock(const DeclarationBranch &branch, const std::function<void()> &write)
{
    try {
        write();
    } catch (const fixedwidth::FixedWidthError &e) {
        throw SysError(QStringLiteral("A Empresa [ (%1,%2) - %3 ]: %4")
                           .arg(branch.value(QStringLiteral("ID_EMPRESA")).toInt())
                           .arg(branch.value(QStringLiteral("ID_FILIAL")).toInt())
                           .arg(branch.value(QStringLiteral("EM_NOMERAZAO")).toString(), e.message()));
    }
}

fixedwidth::Value DigitsField(const QString &text)
{
    const QString d = OnlyDigits(text);
    return d.isEmpty() ? fixedwidth::Value() : fixedwidth::Value(d);
}

void CloseDeclarationFile(fixedwidth::FileWriter &out, const fixedwidth::RecordLayout &layout99, int branches)
{
    fixedwidth::Record r99;
    r99.set(QStringLiteral("REGISTRO"), QStringLiteral("99"));
    r99.set(QStringLiteral("EMPRESAS"), qint64(branches));
    out.write(layout99, r99);
    out.commit();
}

qint64 StateMunicipalityCode(TsysDataModules &dm, int municipio, const QString &declaration, const QString &whose)
{
    QString nome, uf;
    qint64 code = 0;
    bool found = false;
    {
        db::Statement q(dm.conn(), QStringLiteral("select mu_descricao, id_uf, mu_codigo_estadual, mu_codigo_ibge "
                                                  "from municipio where id_municipio = :id_municipio"));
        q.bind(QStringLiteral("id_municipio"), municipio);
        q.open();
        if (q.next()) {
            found = true;
            nome = q.value(0).toString().trimmed();
            uf = q.value(1).toString().trimmed();
            if (!q.value(2).isNull())
                code = q.value(2).toInt();
            // Registered by hand under the state's code, with no IBGE code: its id is the code
            // its declarations have always carried.
            else if ((q.value(3).isNull() || q.value(3).toInt() == 0) && municipio >= 1 && municipio <= 99999)
                code = municipio;
        }
    }
    if (!found)
        throw SysError(QStringLiteral("O município [%1] %2 não está cadastrado: escolha o município %2 antes de "
                                      "gerar a %3.").arg(municipio).arg(whose, declaration));
    if (code <= 0 || code > 99999)
        throw SysError(QStringLiteral("O município %1 - %2 (código %3), %4, não tem o código estadual de 5 dígitos "
                                      "que a %5 informa. Digite-o em Cadastro > Municípios, no campo "
                                      "\"Código Estadual\".")
                           .arg(nome, uf).arg(municipio).arg(whose, declaration));
    return code;
}

const Accountant &CheckContador(const QList<Accountant> &accountants, const QVariant &id, const QString &message)
{
    if (!id.isNull())
        for (const Accountant &a : accountants)
            if (a.id == id.toInt())
                return a;
    throw SysError(message);
}

void FillAccountantCombo(QComboBox *combo, const QList<Accountant> &accountants)
{
    auto *model = new QStandardItemModel(0, 4, combo);
    model->setHorizontalHeaderLabels({QStringLiteral("Nome"), QStringLiteral("Código"), QStringLiteral("C.R.C."),
                                      QStringLiteral("C.P.F.")});
    for (const Accountant &a : accountants) {
        QList<QStandardItem *> row{new QStandardItem(a.nome), new QStandardItem(QString::number(a.id)),
                                   new QStandardItem(a.crc), new QStandardItem(a.cpf)};
        row[0]->setData(a.id, Qt::UserRole);
        model->appendRow(row);
    }
    auto *view = new QTreeView(combo);
    view->setRootIsDecorated(false);
    view->setAllColumnsShowFocus(true);
    combo->setModel(model);
    combo->setView(view);
    // Widths of the columns as characters: 60, 10, 15, 11.
    const int ch = combo->fontMetrics().horizontalAdvance(QLatin1Char('0'));
    const int widths[] = {60, 10, 15, 11};
    int total = 0;
    for (int i = 0; i < 4; ++i) {
        view->setColumnWidth(i, widths[i] * ch / 2 + 8);
        total += widths[i] * ch / 2 + 8;
    }
    view->setMinimumWidth(total + 24);
    combo->setModelColumn(0);
    combo->setCurrentIndex(-1);
}

// ------------------------------------------------------------------- editing switch

void SetDeclarationEditable(const QList<QWidget *> &painted, const QList<QWidget *> &plain, bool editable)
{
    for (QWidget *w : painted) {
        w->setEnabled(editable);
        // The window colour says "type here"; the button face says "nothing to type".
        QPalette p = w->palette();
        const QPalette app = QApplication::palette();
        p.setColor(QPalette::Base, app.color(editable ? QPalette::Base : QPalette::Button));
        w->setPalette(p);
    }
    for (QWidget *w : plain)
        w->setEnabled(editable);
}
