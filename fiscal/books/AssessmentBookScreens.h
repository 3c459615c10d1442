#pragma once
// TRpt_ApuracaoLivro and its thin screens TRpt_RegistroICMS, TRpt_RegistroSUBST, TRpt_RegistroIPI,
// TRpt_RegistroICMSAgrupado and TRpt_LivroEspecialCredito: the assessment books as report
// screens. One screen class driven by the book's descriptor (BookKind) holds the options, the
// parameter row and queries (AssessmentBookData), the template's handlers by their published
// names, the text pages (P9TextWriter) and the book numbering; the screens of one book
// (books::KindScreen) choose it.

#include "fiscal/books/AssessmentBook.h"
#include "fiscal/books/BookBase.h"

#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;

class TRpt_ApuracaoLivro : public TRpt_Registro
{
    Q_OBJECT
public:
    // Raises the book's "Não foi encontrado o imposto do tipo ..." when the regime lacks its tax:
    // the screen does not open.
    TRpt_ApuracaoLivro(books::BookKindId book, books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_ApuracaoLivro() override;

    QComboBox *cbo_Periodo = nullptr;
    QGroupBox *GroupBox1 = nullptr;            // "Período" of the grouped book
    QLabel *Label1 = nullptr;                  // "Observação para o Livro" (ICMS)
    QPlainTextEdit *menObservacao = nullptr;
    report::Report *ppReport1 = nullptr;

    const books::BookKind &Kind;
    books::AssessmentBookData Data;
    int IpiTaxId = -1, SubstTaxId = -1;

    void def_cboMesChange();
    void rgTpRelatorioClick();
    void FillParams();
    void PrepareReport() override;
    void PrintTextSynthetic() override { printText(false); }
    void PrintTextAnalytic() override { printText(true); }
    // The summary of the print under way (computed once per print).
    const books::AssessmentSummary &Summary();
    // The pages of the last text print.
    int TextPagesBegun = 0;

private:
    void printText(bool analytic);
    void addHandlers();
};

using TRpt_RegistroICMS = books::KindScreen<TRpt_ApuracaoLivro, books::BookKindId::Icms>;
using TRpt_RegistroSUBST = books::KindScreen<TRpt_ApuracaoLivro, books::BookKindId::Subst>;
using TRpt_RegistroIPI = books::KindScreen<TRpt_ApuracaoLivro, books::BookKindId::Ipi>;
using TRpt_RegistroICMSAgrupado = books::KindScreen<TRpt_ApuracaoLivro, books::BookKindId::Grouped>;
using TRpt_LivroEspecialCredito = books::KindScreen<TRpt_ApuracaoLivro, books::BookKindId::Special>;
