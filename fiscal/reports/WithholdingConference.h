#pragma once
// WithholdingQueries, WithholdingTextWriter: the conference of federal taxes withheld on services,
// rendered and taken: the period's tax lines summed per person, tax, rate (and, for services
// rendered, the person's state), and its line-printer pages. TRpt_RegistroConfImposto and
// TRpt_RegistroConfImpostoTomado, its two screens, whose pickers outlive a screen (the next
// screen of the run applies the same persons) but are forgotten when the company changes.

#include "fiscal/books/BookBase.h"
#include "fiscal/common/MultiSelectionPicker.h"
#include "fiscal/reports/ConferenceData.h"
#include "fiscal/reports/ConferenceTextPages.h"

class QDateEdit;
class QLineEdit;
class QPushButton;
class SqlQuery;

namespace conference {

struct WithholdingOptions
{
    bool taken = false;   // services taken: no state
    int company = 0, branch = 0;
    QDate start, end;
    QStringList persons, states;
};

// One row per (person, tax, rate[, state]); ordered by name, then person id, so two persons of
// one name stay two blocks.
BoundQuery WithholdingStatement(const WithholdingOptions &o);
// The service value of each person (ID_REPRESENTANTE, SERVICO): the accounting value of the
// person's documents that have rows in the statement, each document once. A person's rows are
// bases of different taxes over one same service; what the person's and the general totals print
// as base is this value, not the sum of those bases.
BoundQuery WithholdingServiceValues(const WithholdingOptions &o);

class WithholdingTextWriter
{
public:
    WithholdingTextWriter(textprint::TRDprint &tp, bool taken, ConferenceTextHeader header);
    void print(const QueryRows &rows);
    int pagesBegun() const { return m_pages; }
    int line() const { return m_line; }

private:
    void pageHeader(bool byBreak);
    textprint::TRDprint &m_tp;
    bool m_taken;
    ConferenceTextHeader m_h;
    int m_line = 0;
    int m_pages = 0;
};

} // namespace conference

class TRpt_RegistroConfImposto : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_RegistroConfImposto(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr,
                                      bool taken = false);
    ~TRpt_RegistroConfImposto() override;

    const bool Taken;
    QDateEdit *per_Inicial = nullptr;
    QDateEdit *per_Final = nullptr;
    QPushButton *btnRepresentante = nullptr;
    QPushButton *BtnUF = nullptr;
    QLineEdit *RptName = nullptr;
    report::Report *ppReport1 = nullptr;
    SqlQuery *qryRepresentante = nullptr;
    SqlQuery *QryUF = nullptr;

    conference::WithholdingOptions Options() const;
    const conference::QueryRows &Rows() const { return m_rows; }

    void PrepareReport() override;
    void PrintTextMode() override;
    void btnRepresentanteClick();
    void BtnUFClick();

    // The pickers of the run, per screen kind (kept from one screen to the next).
    static std::unique_ptr<TsysDlgSelMany> &PersonPicker(bool taken);
    static std::unique_ptr<TsysDlgSelMany> &StatePicker();

private:
    conference::QueryRows m_rows;
    QHash<int, Money> m_serviceValues;   // per person, for "TOTAL DA PESSOA" and "TOTAL GERAL"
    std::unique_ptr<report::Pipeline> m_pipeline;
};

class TRpt_RegistroConfImpostoTomado : public TRpt_RegistroConfImposto
{
    Q_OBJECT
public:
    explicit TRpt_RegistroConfImpostoTomado(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr)
        : TRpt_RegistroConfImposto(env, parent, true) {}
};
