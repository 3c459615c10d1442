/*
 * Describes the goods purchase and sale documents, the two service documents and the header tables
 * they edit. Each kind is a function-local static built once by a lambda and handed out as a const
 * reference. Sale starts as a copy of Purchase and overrides what differs. The kinds feed the
 * detail SELECTs and name the header builders that add fields and validation commands to a
 * TSysTable. Each builder must set TableName before it adds commands, because every command copies
 * it into ValidTable.
 */
#include "fiscal/entry/DocumentKind.h"

#include "fiscal/core/datamodule/AccountingValue.h"

#include "framework/dataset/RegisterTable.h"

namespace entry {

namespace {

// Lowercases the columns and the table, but not the order clause, so callers pass that already
// lowercased. Example: columns {"ID_PARCELA","PI_VALOR"}, table "PARCELA_IMOBILIZADO", order
// "pi_vencimento" give "select id_parcela, pi_valor from parcela_imobilizado where id_empresa =
// :ID_EMPRESA and id_filial = :ID_FILIAL and id_lancamento = :ID_LANCAMENTO order by
// pi_vencimento". The three named parameters must be bound by the caller.
QString detailSelect(const QStringList &columns, const QString &table, const QString &order)
{
    QString sql = QStringLiteral("select ") + columns.join(QStringLiteral(", ")).toLower() + QStringLiteral(" from ")
                  + table.toLower()
                  + QStringLiteral(" where id_empresa = :ID_EMPRESA and id_filial = :ID_FILIAL"
                                   " and id_lancamento = :ID_LANCAMENTO");
    // The line and product selects pass an empty order, so their rows come back in whatever order
    // the database returns; only installments are sorted.
    if (!order.isEmpty())
        sql += QStringLiteral(" order by ") + order;
    return sql;
}

} // namespace

// The static is initialised on the first call and every later call returns the same object. Sale()
// also calls this while building its own static, so Purchase is always built before Sale.
const DocumentKind &DocumentKind::Purchase()
{
    // The lambda lets every member be filled in before the object becomes const.
    static const DocumentKind k = [] {
        DocumentKind d;
        d.name = QStringLiteral("Entrada");
        d.headerTable = QStringLiteral("LANCAMENTO_ENTRADA");
        d.lineTable = QStringLiteral("ITEM_LANCAMENTO_ENTRADA");
        d.productTable = QStringLiteral("ITEM_ENTRADA");
        d.installmentTable = QStringLiteral("PARCELA_IMOBILIZADO");
        d.headerInsertProc = QStringLiteral("SP_INSERT_LANCAMENTO_ENTRADA");
        d.headerKeyGenerator = QStringLiteral("GEN_LANCAMENTO_ENTRADA");
        d.lineInsertProc = QStringLiteral("SP_INSERT_ITEM_ENTRADA");
        d.installmentInsertProc = QStringLiteral("SP_INSERT_PARCELA_IMOBILIZADO");
        d.bookingDateField = QStringLiteral("LA_ENTRADA");
        d.emissionDateField = QStringLiteral("LA_EMISSAO");
        // A purchase has one note number field; Sale replaces this with an initial and a final
        // number.
        d.numberFields = {QStringLiteral("LA_NOTA_FISCAL")};
        d.personTypes = {QStringLiteral("0"), QStringLiteral("1")};
        d.cfopType = QStringLiteral("E");
        d.digits = EntryDigits;
        d.taxTable = fiscal::TableEntrada;
        // Goods for use or fixed assets bought in another state owe the rate difference.
        d.rateDifferenceCfops = {QStringLiteral("2.91"),  QStringLiteral("2.97"),  QStringLiteral("2.92"),
                                 QStringLiteral("2.98"),  QStringLiteral("2.551"), QStringLiteral("2.552"),
                                 QStringLiteral("2.556"), QStringLiteral("2.557")};
        // Goods for resale bought in another state owe the anticipation (from March 2004).
        d.anticipationPostCfops = {QStringLiteral("2.102"), QStringLiteral("2.409"), QStringLiteral("2.113"),
                                   QStringLiteral("2.117"), QStringLiteral("2.118"), QStringLiteral("2.121"),
                                   QStringLiteral("2.152"), QStringLiteral("2.126")};
        // The walk list is copied from the post list before the two extra codes are appended, so
        // the post list keeps its 8 codes and the walk list has 10.
        d.anticipationWalkCfops = d.anticipationPostCfops;
        d.anticipationWalkCfops << QStringLiteral("2.125") << QStringLiteral("2.101");
        // Sale never resets this date, so both goods kinds share the same start.
        d.anticipationFrom = QDate(2004, 3, 1);
        d.differenceLetter = QStringLiteral("E");
        d.defineHeader = DefinePurchaseHeader;
        d.retotalBeforeEditedSave = true;
        // The order here is the column order of LineSelect. Sale inserts its three extra columns
        // relative to IT_OBSERVACAO, so moving or renaming that entry changes where they land.
        d.lineColumns = {QStringLiteral("ID_IMPOSTO"),        QStringLiteral("ID_CODIGO_FISCAL"),
                         QStringLiteral("IT_VALOR_BASE"),     QStringLiteral("IT_ALIQUOTA"),
                         QStringLiteral("IT_VALOR_IMPOSTO"),  QStringLiteral("IT_VALOR_ISENTAS"),
                         QStringLiteral("IT_VALOR_OUTRAS"),   QStringLiteral("IT_OBSERVACAO"),
                         QStringLiteral("ID_CUSTO"),          QStringLiteral("ID_CONFIGURACAO_CONTABIL"),
                         QStringLiteral("IT_VALOR_CONTABIL"), QStringLiteral("IT_TVA"),
                         QStringLiteral("IT_VALOR_ICMS"),     QStringLiteral("ID_DETALHE_FISCAL"),
                         QStringLiteral("ID_EMPRESA"),        QStringLiteral("ID_FILIAL"),
                         QStringLiteral("ID_LANCAMENTO")};
        // Six key fields: the three header keys plus tax, rate and fiscal code. Two lines of one
        // entry with the same tax, rate and fiscal code therefore share a key.
        d.lineKeyFields = {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"),   QStringLiteral("ID_LANCAMENTO"),
                           QStringLiteral("ID_IMPOSTO"), QStringLiteral("IT_ALIQUOTA"), QStringLiteral("ID_CODIGO_FISCAL")};
        d.productColumns = {QStringLiteral("ID_PRODUTO"),        QStringLiteral("ID_CODIGO_FISCAL"),
                            QStringLiteral("IT_VALOR"),          QStringLiteral("IT_VALOR_DESCONTO"),
                            QStringLiteral("IT_BASE_PIS"),       QStringLiteral("IT_ALIQ_PIS"),
                            QStringLiteral("IT_VALOR_PIS"),      QStringLiteral("IT_BASE_COFINS"),
                            QStringLiteral("IT_ALIQ_COFINS"),    QStringLiteral("IT_VALOR_COFINS"),
                            QStringLiteral("IT_SITUACAO_TRIB_PIS"), QStringLiteral("IT_SITUACAO_TRIB_COFINS"),
                            QStringLiteral("IT_IND_ORIGEM_CREDITO"), QStringLiteral("IT_NAT_BASE_CREDITO"),
                            QStringLiteral("ID_EMPRESA"),        QStringLiteral("ID_FILIAL"),
                            QStringLiteral("ID_LANCAMENTO")};
        // The product key adds only ID_PRODUTO to the header keys, which gives one key per product
        // within an entry.
        d.productKeyFields = {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"), QStringLiteral("ID_LANCAMENTO"),
                              QStringLiteral("ID_PRODUTO")};
        // InstallmentSelect sorts these rows by due date (pi_vencimento).
        d.installmentColumns = {QStringLiteral("ID_PARCELA"),  QStringLiteral("PI_SITUACAO"),
                                QStringLiteral("PI_VENCIMENTO"), QStringLiteral("PI_VALOR"),
                                QStringLiteral("PI_VALOR_TOTAL_PARCELA"), QStringLiteral("ID_EMPRESA"),
                                QStringLiteral("ID_FILIAL"),   QStringLiteral("ID_LANCAMENTO")};
        d.installmentKeyFields = {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"),
                                  QStringLiteral("ID_LANCAMENTO"), QStringLiteral("ID_PARCELA")};
        return d;
    }();
    return k;
}

const DocumentKind &DocumentKind::Sale()
{
    static const DocumentKind k = [] {
        // Starts from a full copy of Purchase. Every member not reassigned below is inherited
        // unchanged, including anticipationFrom, both key-field lists and the product columns.
        DocumentKind d = Purchase();
        d.name = QStringLiteral("Saida");
        d.headerTable = QStringLiteral("LANCAMENTO_SAIDA");
        d.lineTable = QStringLiteral("ITEM_LANCAMENTO_SAIDA");
        d.productTable = QStringLiteral("ITEM_SAIDA");
        // Together with the cleared columns and key fields further down, this leaves Sale with no
        // installment table, procedure or columns.
        d.installmentTable.clear();
        d.installmentInsertProc.clear();
        d.headerInsertProc = QStringLiteral("SP_INSERT_LANCAMENTO_SAIDA");
        d.headerKeyGenerator = QStringLiteral("GEN_LANCAMENTO_SAIDA");
        d.lineInsertProc = QStringLiteral("SP_INSERT_ITEM_SAIDA");
        d.bookingDateField = QStringLiteral("LA_SAIDA");
        // Cleared because the sale header built by DefineSaleHeader has no LA_EMISSAO field.
        d.emissionDateField.clear();
        d.numberFields = {QStringLiteral("LA_NOTA_FISCAL_INICIAL"), QStringLiteral("LA_NOTA_FISCAL_FINAL")};
        d.personTypes = {QStringLiteral("0"), QStringLiteral("2")};
        d.cfopType = QStringLiteral("S");
        d.digits = ExitDigits;
        d.taxTable = fiscal::TableSaida;
        // A sale never adds a rate-difference line.
        d.rateDifferenceCfops.clear();
        // Goods sent to another state for resale owe the anticipation (from March 2004).
        d.anticipationPostCfops = {QStringLiteral("6.202"), QStringLiteral("6.209"), QStringLiteral("6.411")};
        // Unlike Purchase, no extra codes are appended, so a sale's walk and post lists are the
        // same three codes.
        d.anticipationWalkCfops = d.anticipationPostCfops;
        d.differenceLetter = QStringLiteral("S");
        d.retotalBeforeEditedSave = false;
        // Purchase never assigns these three members, so only Sale sets them explicitly.
        d.icmsNoteTaxId = 0;
        d.anticipationNote = false;
        d.rateDifferenceIsOther = true;
        d.defineHeader = DefineSaleHeader;
        // Each insert places its column before the one added just before it. IT_SUB_IPI goes
        // before IT_OBSERVACAO, then IT_SUB_PIS before IT_SUB_IPI, then IT_SUB_COFINS before
        // IT_SUB_PIS. The result reads ..., IT_VALOR_OUTRAS, IT_SUB_COFINS, IT_SUB_PIS,
        // IT_SUB_IPI, IT_OBSERVACAO, .... Reordering these three statements changes the column
        // order.
        d.lineColumns.insert(d.lineColumns.indexOf(QStringLiteral("IT_OBSERVACAO")),
                             QStringLiteral("IT_SUB_IPI"));
        d.lineColumns.insert(d.lineColumns.indexOf(QStringLiteral("IT_SUB_IPI")), QStringLiteral("IT_SUB_PIS"));
        d.lineColumns.insert(d.lineColumns.indexOf(QStringLiteral("IT_SUB_PIS")), QStringLiteral("IT_SUB_COFINS"));
        d.installmentColumns.clear();
        d.installmentKeyFields.clear();
        return d;
    }();
    return k;
}

// Line and product detail rows are read unsorted; the column lists decide the select order.
QString DocumentKind::LineSelect() const { return detailSelect(lineColumns, lineTable, QString()); }
QString DocumentKind::ProductSelect() const { return detailSelect(productColumns, productTable, QString()); }
QString DocumentKind::InstallmentSelect() const
{
    return detailSelect(installmentColumns, installmentTable, QStringLiteral("pi_vencimento"));
}

// Adds the fields in list order, with Latin-1 names and UTF-8 labels. A field not stored gets tag
// -1 and is hidden; stored fields keep their default tag and visibility. Hidden names are applied
// after every field is added, so they may name any field in the list. They hide a stored field
// from view while it still belongs to the table.
void AddHeaderFields(TSysTable &t, std::initializer_list<HeaderField> fields,
                     std::initializer_list<const char *> hidden)
{
    for (const HeaderField &f : fields) {
        DataField &d = t.addField(QString::fromLatin1(f.name), f.type, f.size);
        d.setDisplayLabel(QString::fromUtf8(f.label));
        if (!f.stored) {
            d.setTag(-1);
            d.setVisible(false);
        }
    }
    for (const char *name : hidden)
        t.fieldByName(QString::fromLatin1(name)).setVisible(false);
}

// Appends a validation command bound to this table and field; the command's name is the field
// name. ValidTable is copied from t.TableName here, so the table must be named first. The
// reference is returned so the caller can set extras such as a default value.
TValidCommand &AddHeaderCommand(TSysTable &t, const char *field, TValidOptions options, int group)
{
    TValidCommand &c = t.Commands().Add();
    c.DataSet = &t;
    c.FieldName = QString::fromLatin1(field);
    c.Name = c.FieldName;
    c.SetValidOptions(options);
    c.ValidTable = t.TableName;
    // Commands sharing a group (1 here) are the fields that one duplicate check combines, as the
    // comments at the call sites describe. Group 0 is the default for standalone commands.
    c.GroupIndex = group;
    return c;
}

// The table name repeats Purchase().headerTable as a separate literal, so the two must be kept in
// step. LA_FILIAL is hidden here but stays visible in the sale header, which hides ID_FORNECEDOR
// and ID_CENTRO_CUSTO instead.
void DefinePurchaseHeader(TSysTable &t)
{
    t.TableName = QStringLiteral("LANCAMENTO_ENTRADA");
    t.MultiEmpresa = true;
    t.MultiFilial = true;
    AddHeaderFields(t, {
        {"ID_EMPRESA", FieldType::Integer, 0, "Empresa", true},
        {"ID_FILIAL", FieldType::Integer, 0, "Filial", true},
        {"ID_LANCAMENTO", FieldType::Integer, 0, "Número Interno", true},
        {"LA_ESPECIE", FieldType::FixedChar, 3, "Espécie", true},
        {"LA_SERIE", FieldType::FixedChar, 3, "Série", true},
        {"LA_NOTA_FISCAL", FieldType::Integer, 0, "Nota Fiscal", true},
        {"ID_REPRESENTANTE", FieldType::Integer, 0, "Pessoa", true},
        {"LA_EMISSAO", FieldType::Date, 0, "Emissão", true},
        {"LA_ENTRADA", FieldType::Date, 0, "Entrada", true},
        {"LA_VALOR_CONTABIL", FieldType::Bcd, 0, "Valor Contábil", true},
        {"LA_FILIAL", FieldType::Integer, 0, "Filial de Origem", true},
        {"LA_TIPO", FieldType::FixedChar, 1, "Tipo", true},
        {"LA_TOT_ICMS", FieldType::Bcd, 0, "Total ICMS", true},
        {"LA_TOT_SUBST", FieldType::Bcd, 0, "Total Subst.", true},
        {"LA_TOT_IPI", FieldType::Bcd, 0, "Total IPI", true},
        {"LA_TOT_OUTRO", FieldType::Bcd, 0, "Total Outros", true},
        {"LA_IMPORTACAO", FieldType::FixedChar, 1, "Importação", true},
        {"LA_NOTA_CARGA", FieldType::Integer, 0, "Nota de Carga", true},
        {"LA_SERIE_CARGA", FieldType::String, 20, "Série de Carga", true},
        {"LA_DATA_EMISSAO_CARGA", FieldType::Date, 0, "Emissão da Carga", true},
        {"LA_VALOR_CARGA", FieldType::Bcd, 0, "Valor da Carga", true},
        {"ID_REMETENTE_DESTINATARIO", FieldType::Integer, 0, "Remetente/Destinatário", true},
        {"ID_USUARIO", FieldType::Integer, 0, "Usuário", true},
        {"DT_UPDATE", FieldType::DateTime, 0, "Atualização", true},
        // Shown only: the person's description and state, the origin branch's text.
        {"RE_DESCRICAO", FieldType::String, 60, "Descrição", false},
        {"ID_UF", FieldType::FixedChar, 2, "UF", false},
        {"FL_NOME", FieldType::String, 120, "Filial de Origem", false},
    }, {"ID_EMPRESA", "ID_FILIAL", "ID_USUARIO", "DT_UPDATE", "LA_FILIAL"});

    // A thin wrapper so each call gives only the field, its options and an optional group, which
    // defaults to 0.
    auto command = [&t](const char *field, TValidOptions options, int group = 0) -> TValidCommand & {
        return AddHeaderCommand(t, field, options, group);
    };
    // The internal number is the key, scoped by company and branch; it belongs to no duplicate
    // group.
    command("ID_LANCAMENTO", {voKey, voMultiEmpresa, voMultiFilial});
    // The same person, species, series and number twice is told, and may be ignored.
    command("ID_REPRESENTANTE",
            {voCheckDuplic, voNotEmpty, voDisplayAuto, voDuplicate, voMultiEmpresa, voMultiFilial, voCanIgnore}, 1);
    command("LA_ESPECIE", {voNotEmpty, voDuplicate}, 1);
    command("LA_SERIE", {voNotEmpty, voDuplicate}, 1);
    command("LA_NOTA_FISCAL", {voNotEmpty}, 1);
    command("LA_EMISSAO", {voNotEmpty, voDuplicate});
    command("LA_ENTRADA", {voNotEmpty, voDuplicate});
    // The returned reference is kept so LA_TIPO can get the default "0", and SetUseDefault(true)
    // turns that default on.
    TValidCommand &tipo = command("LA_TIPO", {voNotEmpty, voDuplicate});
    tipo.DefaultValue = QStringLiteral("0");
    tipo.SetUseDefault(true);
}

// Differs from the purchase header in having initial and final note numbers, a destination person,
// a cost centre and ECF. It also has no emission date, and its LA_FILIAL label names a transfer
// destination.
void DefineSaleHeader(TSysTable &t)
{
    t.TableName = QStringLiteral("LANCAMENTO_SAIDA");
    t.MultiEmpresa = true;
    t.MultiFilial = true;
    AddHeaderFields(t, {
        {"ID_EMPRESA", FieldType::Integer, 0, "Empresa", true},
        {"ID_FILIAL", FieldType::Integer, 0, "Filial", true},
        {"ID_LANCAMENTO", FieldType::Integer, 0, "Número Interno", true},
        {"LA_ESPECIE", FieldType::FixedChar, 3, "Espécie", true},
        {"LA_SERIE", FieldType::FixedChar, 3, "Série", true},
        {"LA_NOTA_FISCAL_INICIAL", FieldType::Integer, 0, "Número Inicial", true},
        {"LA_NOTA_FISCAL_FINAL", FieldType::Integer, 0, "Número Final", true},
        {"ID_REPRESENTANTE", FieldType::Integer, 0, "Pessoa", true},
        {"ID_FORNECEDOR", FieldType::Integer, 0, "Representante Destino", true},
        {"ID_CENTRO_CUSTO", FieldType::Integer, 0, "Centro de Custo", true},
        {"LA_SAIDA", FieldType::Date, 0, "Data Saída", true},
        {"LA_VALOR_CONTABIL", FieldType::Bcd, 0, "Valor Contábil", true},
        {"LA_FILIAL", FieldType::Integer, 0, "Transferência para", true},
        {"LA_TIPO", FieldType::FixedChar, 1, "Tipo", true},
        {"LA_TOT_ICMS", FieldType::Bcd, 0, "Total ICMS", true},
        {"LA_TOT_SUBST", FieldType::Bcd, 0, "Total Subst.", true},
        {"LA_TOT_IPI", FieldType::Bcd, 0, "Total IPI", true},
        {"LA_TOT_OUTRO", FieldType::Bcd, 0, "Total Outros", true},
        {"ID_ECF", FieldType::Integer, 0, "ECF", true},
        {"LA_IMPORTACAO", FieldType::FixedChar, 1, "Importação", true},
        {"LA_NOTA_CARGA", FieldType::Integer, 0, "Nota de Carga", true},
        {"LA_SERIE_CARGA", FieldType::String, 20, "Série de Carga", true},
        {"LA_DATA_EMISSAO_CARGA", FieldType::Date, 0, "Emissão da Carga", true},
        {"LA_VALOR_CARGA", FieldType::Bcd, 0, "Valor da Carga", true},
        {"ID_REMETENTE_DESTINATARIO", FieldType::Integer, 0, "Remetente/Destinatário", true},
        {"ID_USUARIO", FieldType::Integer, 0, "Usuário", true},
        {"DT_UPDATE", FieldType::DateTime, 0, "Atualização", true},
        // Shown only: the person's description and state, the destination branch's name.
        {"RE_DESCRICAO", FieldType::String, 60, "Descrição", false},
        {"ID_UF", FieldType::FixedChar, 2, "UF", false},
        {"FL_NOME", FieldType::String, 120, "Transferência para", false},
    }, {"ID_EMPRESA", "ID_FILIAL", "ID_USUARIO", "DT_UPDATE", "ID_FORNECEDOR", "ID_CENTRO_CUSTO"});
    auto command = [&t](const char *field, TValidOptions options, int group = 0) -> TValidCommand & {
        return AddHeaderCommand(t, field, options, group);
    };
    command("ID_LANCAMENTO", {voKey, voMultiEmpresa, voMultiFilial});
    // Here the person is a plain required field outside group 1. The duplicate group is anchored
    // on LA_ESPECIE instead, which carries the check and ignore options.
    command("ID_REPRESENTANTE", {voNotEmpty, voDuplicate});
    // Species, series and initial number twice are told, and may be ignored.
    command("LA_ESPECIE", {voCheckDuplic, voNotEmpty, voDuplicate, voMultiEmpresa, voMultiFilial, voCanIgnore}, 1);
    // In a sale the series only joins the duplicate group, with no voNotEmpty, unlike the purchase
    // series.
    command("LA_SERIE", {voDuplicate}, 1);
    command("LA_NOTA_FISCAL_INICIAL", {voNotEmpty}, 1);
    command("LA_SAIDA", {voNotEmpty, voDuplicate});
    TValidCommand &tipo = command("LA_TIPO", {voNotEmpty, voDuplicate});
    tipo.DefaultValue = QStringLiteral("0");
    tipo.SetUseDefault(true);
    // Commands are appended in call order, so the final number is added after LA_TIPO and is not
    // part of group 1.
    command("LA_NOTA_FISCAL_FINAL", {voNotEmpty});
    command("ID_ECF", {voDuplicate});
}

} // namespace entry

// ------------------------------------------------------------------------------- services

const ServiceKindRules &ServiceKindRules::Issued()
{
    // The issued kind uses the Iss tax type with both flags true; the taken kind below uses
    // IssTomado with both false.
    static const ServiceKindRules k{fiscal::taxtype::Iss, true, true};
    return k;
}

const ServiceKindRules &ServiceKindRules::Taken()
{
    static const ServiceKindRules k{fiscal::taxtype::IssTomado, false, false};
    return k;
}

// Built once like the goods kinds. Issued assigns none of the flags that Taken switches off, so
// Issued keeps the type's own initial values for them. Issued also sets a parcelTable, which Taken
// leaves unset.
const ServiceDocumentKind &ServiceDocumentKind::Issued()
{
    static const ServiceDocumentKind k = [] {
        ServiceDocumentKind d;
        d.rules = ServiceKindRules::Issued();
        d.objectName = QStringLiteral("DlgServico");
        d.caption = QStringLiteral("Notas Fiscais de Serviços Prestados");
        d.headerTable = QStringLiteral("LANCAMENTO_SERVICO");
        d.lineTable = QStringLiteral("ITEM_LANCAMENTO_SERVICO");
        d.itemTable = QStringLiteral("ITEM_SERVICO");
        d.parcelTable = QStringLiteral("PARCELA_SERVICO");
        d.apportionmentTable = QStringLiteral("LANCAMENTO_SERVICO_RATEIO");
        d.headerInsertProc = QStringLiteral("SP_INSERT_LANCAMENTO_SERVICO");
        d.headerKeyGenerator = QStringLiteral("GEN_LANCAMENTO_SERVICO");
        d.lineInsertProc = QStringLiteral("SP_INSERT_ITEM_SERVICO");
        // Unlike DocumentKind's list, this is a single string already quoted and comma-joined in
        // SQL in-list form.
        d.personTypes = QStringLiteral("'0', '2'");
        d.personCodeLabel = QStringLiteral("Cod. Cliente");
        d.personNameLabel = QStringLiteral("Nome Cliente");
        // The '&' marks a Qt mnemonic in the caption. DefineServiceHeader strips it, so the field
        // label becomes "Data Saída".
        d.dateCaption = QStringLiteral("Data S&aída");
        d.itemDescriptionCaption = QStringLiteral("Descrição Complementar");
        d.productSuffix = QStringLiteral("S");
        d.taxTable = fiscal::TableServico;
        return d;
    }();
    return k;
}

// Taken sets retentionDate, so only this kind gets the LA_DATA_RETENCAO field. Its parcelTable
// stays unset.
const ServiceDocumentKind &ServiceDocumentKind::Taken()
{
    static const ServiceDocumentKind k = [] {
        ServiceDocumentKind d;
        d.rules = ServiceKindRules::Taken();
        d.objectName = QStringLiteral("DlgServicoEnt");
        d.caption = QStringLiteral("Notas Fiscais de Serviços Tomados");
        d.headerTable = QStringLiteral("LANCAMENTO_SERVICO_ENT");
        d.lineTable = QStringLiteral("ITEM_LANCAMENTO_SERVICO_ENT");
        d.itemTable = QStringLiteral("ITEM_SERVICO_ENT");
        d.apportionmentTable = QStringLiteral("LANCAMENTO_SERVICO_ENT_RATEIO");
        d.headerInsertProc = QStringLiteral("SP_INSERT_LANCAMENTO_SERVICO_EN");
        d.headerKeyGenerator = QStringLiteral("GEN_LANCAMENTO_SERVICO_ENT");
        d.lineInsertProc = QStringLiteral("SP_INSERT_ITEM_SERVICO_EN");
        d.personTypes = QStringLiteral("'0', '1'");
        d.personCodeLabel = QStringLiteral("Código");
        d.personNameLabel = QStringLiteral("Nome Fornecedor");
        d.dateCaption = QStringLiteral("Data Entrada");
        d.itemDescriptionCaption = QStringLiteral("Descrição Serviço");
        d.productSuffix = QStringLiteral("E");
        d.productUnitValue = false;
        d.printerAndReason = false;
        d.retentionDate = true;
        d.fixedIssParameter = false;
        d.allTaxesOffered = false;
        d.taxTable = fiscal::TableServicoTomado;
        return d;
    }();
    return k;
}

namespace entry {

// One builder serves both service kinds; the table name, person label and date label come from the
// kind. The two QByteArrays are declared before the fields array because the array stores their
// constData pointers, which stay valid only while these locals live.
void DefineServiceHeader(TSysTable &t, const ServiceDocumentKind &kind)
{
    t.TableName = kind.headerTable;
    t.MultiEmpresa = true;
    t.MultiFilial = true;
    const QByteArray personLabel = kind.personCodeLabel.toUtf8();
    // Removes every '&', not just the first: "Data S&aída" becomes "Data Saída".
    const QByteArray dateLabel = kind.dateCaption.toUtf8().replace("&", "");
    // A field without a label keeps its name and is not shown in the grids.
    const HeaderField fields[] = {
        {"ID_EMPRESA", FieldType::Integer, 0, nullptr, true},
        {"ID_FILIAL", FieldType::Integer, 0, nullptr, true},
        {"ID_LANCAMENTO", FieldType::Integer, 0, "Número Interno", true},
        {"LA_ESPECIE", FieldType::FixedChar, 3, "Espécie", true},
        {"LA_SERIE", FieldType::FixedChar, 3, "Série", true},
        {"LA_SUB_SERIE", FieldType::String, 2, "S.Série", true},
        {"LA_NOTA_FISCAL_INICIAL", FieldType::Integer, 0, "Número Inicial", true},
        {"LA_NOTA_FISCAL_FINAL", FieldType::Integer, 0, "Número Final", true},
        {"ID_REPRESENTANTE", FieldType::Integer, 0, personLabel.constData(), true},
        {"LA_SAIDA", FieldType::Date, 0, dateLabel.constData(), true},
        {"LA_VALOR_CONTABIL", FieldType::Bcd, 0, "Valor Contábil", true},
        {"LA_TIPO", FieldType::FixedChar, 1, "Forma Pagto.", true},
        {"LA_TOT_ISS", FieldType::Bcd, 0, "Valor ISS", true},
        {"LA_TOT_IRPF", FieldType::Bcd, 0, "Valor IRRF Retido", true},
        {"LA_TOT_OUTRO", FieldType::Bcd, 0, "Outros", true},
        {"LA_IMPORTACAO", FieldType::FixedChar, 1, "Imp.", true},
        {"ID_ECF", FieldType::Integer, 0, "ECF", true},
        {"LA_NUM_OCORRENCIA", FieldType::Integer, 0, "Num. Ocorrencia", true},
        {"LA_DATA_PUBLICACAO", FieldType::Date, 0, "Data Publicação", true},
        {"LA_OUTRO_MOTICO_CANC", FieldType::String, 9, nullptr, true},
        {"LA_MOTIVO_CANC", FieldType::String, 9, "Motivo Cancelamento/Extravio", true},
        {"LA_SITUACAO", FieldType::FixedChar, 1, "Situação da Nota", true},
        {"ID_CUSTO", FieldType::Integer, 0, "Centro Custo", true},
        {"LA_TIPO_NOTA", FieldType::FixedChar, 2, "Tipo Nota Fiscal", true},
        {"LA_TIPO_NOTA_SUBS", FieldType::FixedChar, 2, nullptr, true},
        {"ID_CONFIGURACAO_SERVICO", FieldType::Integer, 0, "Conf. Servico", true},
        {"LA_IND_OPERACAO", FieldType::FixedChar, 1, "Operação", true},
        {"LA_IND_EMITENTE", FieldType::FixedChar, 1, "Emitente", true},
        {"LA_DATA_EXE_SERVICO", FieldType::Date, 0, "Data Serviço", true},
        {"LA_VALOR_PIS", FieldType::Bcd, 0, "Valor PIS", true},
        {"LA_VALOR_COFINS", FieldType::Bcd, 0, "Valor COFINS", true},
        {"LA_BASE_PIS", FieldType::Bcd, 0, "Base PIS", true},
        {"LA_BASE_COFINS", FieldType::Bcd, 0, "Base COFINS", true},
        {"LA_VALOR_PIS_RET", FieldType::Bcd, 0, "Valor PIS Retido", true},
        {"LA_VALOR_COFINS_RET", FieldType::Bcd, 0, "Valor COFINS Retido", true},
        {"LA_CHAVE_NFE", FieldType::String, 60, "Chave NF-e", true},
        {"LA_DATA_RETENCAO", FieldType::Date, 0, "Data Retenção", true},
        {"ID_USUARIO", FieldType::Integer, 0, nullptr, true},
        {"DT_UPDATE", FieldType::DateTime, 0, nullptr, true},
    };
    // All of these fields are stored. Unlike AddHeaderFields, no tag is set and there is no
    // separate hidden list; visibility comes only from whether a label is present.
    for (const HeaderField &f : fields) {
        // Only the kind that is withheld by its taker dates the withholding.
        if (!kind.retentionDate && qstrcmp(f.name, "LA_DATA_RETENCAO") == 0)
            continue;
        DataField &d = t.addField(QString::fromLatin1(f.name), f.type, f.size);
        if (f.label)
            d.setDisplayLabel(QString::fromUtf8(f.label));
        else
            d.setVisible(false);
    }

    // A local table of commands applied in array order. Species, series and initial number form
    // group 1. No command here uses voMultiEmpresa, unlike the goods headers.
    const struct
    {
        const char *field;
        TValidOptions options;
        int groupIndex;
    } commands[] = {
        {"ID_LANCAMENTO", {voKey, voMultiFilial}, 0},
        {"LA_ESPECIE", {voCheckDuplic, voNotEmpty, voDuplicate, voMultiFilial, voCanIgnore}, 1},
        {"LA_SERIE", {voNotEmpty, voDuplicate}, 1},
        {"LA_NOTA_FISCAL_INICIAL", {voNotEmpty}, 1},
        {"LA_NOTA_FISCAL_FINAL", {voNotEmpty}, 0},
        {"ID_REPRESENTANTE", {voNotEmpty, voDuplicate}, 0},
        {"LA_SAIDA", {voNotEmpty, voDuplicate}, 0},
        {"LA_TIPO", {voNotEmpty, voDuplicate}, 0},
        {"LA_TIPO_NOTA", {voNotEmpty, voDuplicate, voMultiFilial}, 0},
        {"LA_SITUACAO", {voNotEmpty, voDuplicate, voMultiFilial}, 0},
    };
    // Every command is added before the next statement looks up LA_TIPO's command by field, so
    // that lookup depends on LA_TIPO staying in this table.
    for (const auto &c : commands)
        AddHeaderCommand(t, c.field, c.options, c.groupIndex);
    // Cash ("0") is the payment's default value.
    t.Commands().Items(t.Commands().IndexOfField(&t, QStringLiteral("LA_TIPO"))).DefaultValue = QStringLiteral("0");
}

} // namespace entry
