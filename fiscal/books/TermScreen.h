#pragma once
// TRpt_Termo: the opening and closing term of a book of the branch, printed through "Termo.rtm":
// the company, the chosen book with the pages of its year, the opening and closing dates, the
// responsible person and the accountant, the registry and the approval text.

#include "fiscal/books/BookBase.h"
#include "fiscal/books/TermTexts.h"

#include <memory>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;

namespace report { class FetchPipeline; class Report; }

class TRpt_Termo : public TRpt_Registro
{
    Q_OBJECT
public:
    explicit TRpt_Termo(books::BookEnv env = books::BookEnv::global(), QWidget *parent = nullptr);
    ~TRpt_Termo() override;

    QComboBox *comboNumeracao = nullptr;     // the branch's books
    QDateEdit *editAbertura = nullptr;
    QDateEdit *editFechamento = nullptr;
    QLineEdit *editOBS = nullptr;
    QComboBox *wwDBLookupCombo1 = nullptr;   // the accountants
    QCheckBox *ckbInscEstadual = nullptr;
    QCheckBox *ckbInscMunicipal = nullptr;
    report::Report *ppReport1 = nullptr;

    int BookId = 0;
    void comboNumeracaoCloseUp();
    void PrepareReport() override;
    // LV_INICIAL + 1 + the year's month pages of the chosen book.
    int TotalPages() const { return books::TermTotalPages(m_numbering); }

private:
    struct Accountant { int id = 0; QString nome, crc, cpf; };
    void loadBooks();
    void loadAccountants();
    Accountant accountant() const;
    QString branchText(const char *field);

    QList<Accountant> m_accountants;
    books::TermNumbering m_numbering;
    QVariantList m_numberingRow;
    QVariantList m_bookRow;
    QString m_registryTemplateText;
    bool m_registryCaptured = false;
    std::unique_ptr<report::FetchPipeline> m_plNumeracao, m_plLivro;
};
