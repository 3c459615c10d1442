#pragma once
// TRpt_OutrasReceitas, TRpt_Apuracao, TRpt_ApuracaoAnual: the listings of the stored other
// revenues, of the stored assessment results month by month, and of the year's results by tax,
// each printed through its template.

#include "fiscal/books/AssessmentListings.h"
#include "fiscal/books/BookBase.h"

#include <memory>

class QListWidget;

namespace report { class MemoryPipeline; class Report; }

// The memory table of other-revenue rows ("DBPipelineOutrasReceitas", "OutrasReceitas").
std::unique_ptr<report::MemoryPipeline> OtherRevenuePipeline(const QString &name);
void FillOtherRevenuePipeline(report::MemoryPipeline &p, const std::vector<books::OtherRevenueRow> &rows);

class TRpt_OutrasReceitas : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_OutrasReceitas(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_OutrasReceitas() override;
    void PrepareReport() override;

    report::Report *ppReport1 = nullptr;
    std::unique_ptr<report::MemoryPipeline> TableOutrasReceitas;
};

class TRpt_Apuracao : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Apuracao(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Apuracao() override;
    void PrepareReport() override;

    report::Report *ppReport1 = nullptr;
    std::unique_ptr<report::MemoryPipeline> TableApuracao, TableOutrasReceitas;
    std::unique_ptr<books::BookQuery> DBPercentuais;
};

class TRpt_ApuracaoAnual : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_ApuracaoAnual(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_ApuracaoAnual() override;
    void PrepareReport() override;

    QListWidget *Ano = nullptr;   // "1990" to the current year
    report::Report *ppReport1 = nullptr;
    std::unique_ptr<books::BookQuery> DBApuracao;
    // The chosen year; 0 when none is chosen.
    int ChosenYear() const;
    // The regime the last print read the taxes of.
    int PrintedRegime = 0;
};
