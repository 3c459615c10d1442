#pragma once
// BookHeading: the company and branch that the line-printer page headings of the books and
// reports print (the branch row of sp_locate_filial; TRpt_Registro::ReadBranchHeading fills it).

#include <QString>

namespace books {

struct BookHeading
{
    int empresa = 0;
    QString razao;
    int filial = 0;
    QString nome;
    QString cnpj;        // digits
    QString inscricao;   // the state registration
};

} // namespace books
