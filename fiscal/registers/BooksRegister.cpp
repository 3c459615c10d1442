#include "fiscal/registers/BooksRegister.h"

#include "framework/datamodule/DataModule.h"

#include <QDate>
#include <QFont>
#include <QLabel>
#include <QTableView>
#include <QVBoxLayout>

const PickList &BookTypes()
{
    static const PickList l = {{QStringLiteral("Registro de Entrada"), QStringLiteral("00")},
                               {QStringLiteral("Registro de Saída"), QStringLiteral("01")},
                               {QStringLiteral("Registro de Serviço"), QStringLiteral("02")},
                               {QStringLiteral("Apuração ICMS Normal"), QStringLiteral("03")},
                               {QStringLiteral("Apuração ICMS Subst."), QStringLiteral("04")},
                               {QStringLiteral("Apuração IPI"), QStringLiteral("05")},
                               {QStringLiteral("Livro Especial de Crédito"), QStringLiteral("06")},
                               {QStringLiteral("Outro"), QStringLiteral("99")}};
    return l;
}

RegisterDescriptor LivroFiscalDescriptor()
{
    RegisterDescriptor d(QStringLiteral("DlgCadLivroFiscal"), QStringLiteral("Numeração dos Livros Fiscais"),
                         QStringLiteral("LIVRO_FISCAL"));
    d.multiFilial = true;
    d.insertProc = QStringLiteral("SP_INSERT_LIVRO_FISCAL");
    d.add("ID_LIVRO", FieldType::Integer, 0, "Código").check({voKey}).width(80);
    // A description is unique among the branch's books of its type.
    d.add("LV_DESCRICAO", FieldType::String, 60, "Descrição").check({voCheckDuplic, voNotEmpty}).group(1);
    d.add("LV_TIPO", FieldType::String, 2, "Tipo Padrão").pick(BookTypes()).check({voNotEmpty}).group(1).width(240);
    d.size = QSize(900, 520);
    return d;
}

TDlgCadLivroFiscal::TDlgCadLivroFiscal(const AccessRights *accessItem, QWidget *parent)
    : DescribedRegister(LivroFiscalDescriptor(), accessItem, parent)
{
    db::Connection *conn = sysDataModules ? &sysDataModules->conn() : nullptr;
    qryNumeroFiscal = new TDetailQuery(conn, this);
    qryNumeroFiscal->setObjectName(QStringLiteral("qryNumeroFiscal"));
    qryNumeroFiscal->setSql(QStringLiteral(
        "select id_empresa, id_filial, id_livro, lv_ano, lv_numero, lv_inicial, lv_mes_01, lv_mes_02, lv_mes_03,"
        " lv_mes_04, lv_mes_05, lv_mes_06, lv_mes_07, lv_mes_08, lv_mes_09, lv_mes_10, lv_mes_11, lv_mes_12, lv_pagina"
        " from numero_fiscal where id_empresa = :ID_EMPRESA and id_filial = :ID_FILIAL and id_livro = :ID_LIVRO"
        " order by lv_ano"));
    qryNumeroFiscal->UpdateTable = QStringLiteral("NUMERO_FISCAL");
    // Keyed by the row's old year: a year changed on a stored row is carried, not lost.
    qryNumeroFiscal->UpdateKeyFields = {QStringLiteral("ID_EMPRESA"), QStringLiteral("ID_FILIAL"),
                                        QStringLiteral("ID_LIVRO"), QStringLiteral("LV_ANO")};
    qryNumeroFiscal->MasterSource = defTable;
    spInsertNumeroFiscal = new StoredProc(conn, QStringLiteral("SP_INSERT_NUMERO_FISCAL"), this);
    spInsertNumeroFiscal->setObjectName(QStringLiteral("spInsertNumeroFiscal"));
    qryNumeroFiscal->OnUpdateRecord = [this](TDetailQuery &d, UpdateKind kind) {
        ApplyDetailUpdate(d, spInsertNumeroFiscal, kind);
    };
    qryNumeroFiscal->newRecordHandler = [](MemoryDataSet &d) {
        d.fieldByName(QStringLiteral("LV_ANO")).setValue(QDate::currentDate().year());
    };
    qryNumeroFiscal->beforePostHandler = [this](MemoryDataSet &d) {
        for (const char *k : {"ID_EMPRESA", "ID_FILIAL", "ID_LIVRO"})
            d.fieldByName(QString::fromLatin1(k)).setValue(defTable->fieldByName(QString::fromLatin1(k)).value());
    };

    Numeracao = new DetailGrid(this, qryNumeroFiscal, DetailGrid::Entry::EntersEdit,
                               [this](const std::function<void()> &work) { return RunGuarded(work); }, MainPage());
    Numeracao->Columns = {{QStringLiteral("LV_ANO"), QStringLiteral("Ano")},
                          {QStringLiteral("LV_NUMERO"), QStringLiteral("Livro")},
                          {QStringLiteral("LV_INICIAL"), QStringLiteral("Num.Inicial")}};
    const char *const months[] = {"Jan", "Fev", "Mar", "Abr", "Mai", "Jun", "Jul", "Ago", "Set", "Out", "Nov", "Dez"};
    for (int m = 1; m <= 12; ++m)
        Numeracao->Columns.append({QStringLiteral("LV_MES_%1").arg(m, 2, 10, QLatin1Char('0')), QString::fromLatin1(months[m - 1])});
    Numeracao->RequiredFields = {QStringLiteral("LV_ANO")};
    Numeracao->UniqueFields = {QStringLiteral("LV_ANO")};
    gridNumeracao = Numeracao->View;

    auto *title = new QLabel(QStringLiteral("Numeração"), MainPage());
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    PageLayout()->addWidget(title);
    PageLayout()->addWidget(gridNumeracao, 1);
    PageLayout()->addWidget(new QLabel(QStringLiteral("Ins inclui um ano; Ctrl+Del exclui o ano selecionado."), MainPage()));
}

void TDlgCadLivroFiscal::defTableBeforePost()
{
    DescribedRegister::defTableBeforePost();
    Numeracao->AddRowFaults(*defTable);
}

void TDlgCadLivroFiscal::SaveRecord()
{
    DescribedRegister::SaveRecord();
    if (!defTable->isEditing())
        ReopenDetails();
}

// Its datasets' handlers hold the screen: cut while it is whole.
TDlgCadLivroFiscal::~TDlgCadLivroFiscal() { CutHandlers(); }
