/*
 * Builds one fixed-width table per SINTEGRA record type, each as a function-local static that is
 * made on the first call and then returned by reference, so every caller shares the same table.
 * Each row gives a field's name, its 1-based start column, its width, its kind and, where needed,
 * a date format or a count of decimals. AllLayouts lists the tables in a fixed order, and LayoutOf
 * finds one of them by its name. OneRecordPerRate and ImportReads answer per-type questions that
 * the writer and the import both ask.
 */
#include "fiscal/declarations/SintegraLayouts.h"

#include <QHash>
#include <QStringList>

namespace sintegra {

using fixedwidth::Field;
using fixedwidth::Kind;
using fixedwidth::RecordLayout;

namespace {
// These aliases let each row read like the manual's column letters: N for digits, X for text, D
// for a date and V for an amount.
constexpr Kind N = Kind::Digits;
constexpr Kind X = Kind::Text;
constexpr Kind D = Kind::Date;
constexpr Kind V = Kind::Amount;
// Every D field below is read and written with this pattern, so a date takes exactly 8 columns.
constexpr const char *Ymd = "yyyyMMdd";
} // namespace

// The fields tile columns 1 to 126 with no gap, since each start is the previous start plus its
// width: CNPJ at 3 with width 14 ends at 16, so IE starts at 17, and FINALIDADE closes the line at
// 126.
const RecordLayout &Layout10()
{
    static const RecordLayout l(QStringLiteral("10"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"RAZAO_SOCIAL", 31, 35, X},
        {"MUNICIPIO", 66, 30, X},
        {"UF", 96, 2, X},
        {"FAX", 98, 10, N},
        {"DATA_INICIAL", 108, 8, D, Ymd},
        {"DATA_FINAL", 116, 8, D, Ymd},
        {"CONVENIO", 124, 1, X},
        {"NATUREZA", 125, 1, X},
        {"FINALIDADE", 126, 1, X},
    });
    return l;
}

const RecordLayout &Layout11()
{
    static const RecordLayout l(QStringLiteral("11"), {
        {"TIPO", 1, 2, N},
        {"LOGRADOURO", 3, 34, X},
        {"NUMERO", 37, 5, N},
        {"COMPLEMENTO", 42, 22, X},
        {"BAIRRO", 64, 15, X},
        {"CEP", 79, 8, N},
        {"CONTATO", 87, 28, X},
        {"TELEFONE", 115, 12, N},
    });
    return l;
}

const RecordLayout &Layout50()
{
    // The ALIQUOTA field is V with width 4, meaning a rate with two implied decimals. SITUACAO
    // sits in column 126, and the survey reads it to tell a voided note from a live one.
    static const RecordLayout l(QStringLiteral("50"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"DATA", 31, 8, D, Ymd},
        {"UF", 39, 2, X},
        {"MODELO", 41, 2, N},
        {"SERIE", 43, 3, X},
        {"NUMERO", 46, 6, N},
        {"CFOP", 52, 4, N},
        {"EMITENTE", 56, 1, X},
        {"VALOR_TOTAL", 57, 13, V},
        {"BASE_ICMS", 70, 13, V},
        {"VALOR_ICMS", 83, 13, V},
        {"ISENTA", 96, 13, V},
        {"OUTRAS", 109, 13, V},
        {"ALIQUOTA", 122, 4, V},
        {"SITUACAO", 126, 1, X},
    });
    return l;
}

const RecordLayout &Layout51()
{
    // Unlike record 50, this one has no MODELO field, so its SERIE starts at 41 rather than 43 and
    // every later field moves two columns left.
    static const RecordLayout l(QStringLiteral("51"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"DATA", 31, 8, D, Ymd},
        {"UF", 39, 2, X},
        {"SERIE", 41, 3, X},
        {"NUMERO", 44, 6, N},
        {"CFOP", 50, 4, N},
        {"VALOR_TOTAL", 54, 13, V},
        {"VALOR_IPI", 67, 13, V},
        {"ISENTA_IPI", 80, 13, V},
        {"OUTRAS_IPI", 93, 13, V},
        {"BRANCOS", 106, 20, X},
        {"SITUACAO", 126, 1, X},
    });
    return l;
}

const RecordLayout &Layout53()
{
    // Here SITUACAO falls in column 96 rather than 126, and the blanks after ANTECIPACAO fill the
    // line out to 126 (98 + 29 − 1).
    static const RecordLayout l(QStringLiteral("53"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"DATA", 31, 8, D, Ymd},
        {"UF", 39, 2, X},
        {"MODELO", 41, 2, N},
        {"SERIE", 43, 3, X},
        {"NUMERO", 46, 6, N},
        {"CFOP", 52, 4, N},
        {"EMITENTE", 56, 1, X},
        {"BASE_ST", 57, 13, V},
        {"ICMS_RETIDO", 70, 13, V},
        {"DESPESAS", 83, 13, V},
        {"SITUACAO", 96, 1, X},
        {"ANTECIPACAO", 97, 1, X},
        {"BRANCOS", 98, 29, X},
    });
    return l;
}

const RecordLayout &Layout54()
{
    // Record 54 has no DATA, IE or SITUACAO field, so its note's date and situation can only come
    // from the other records of its key. The 3 on QUANTIDADE gives it three decimals, and the
    // money fields here are 12 wide rather than 13.
    static const RecordLayout l(QStringLiteral("54"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"MODELO", 17, 2, N},
        {"SERIE", 19, 3, X},
        {"NUMERO", 22, 6, N},
        {"CFOP", 28, 4, N},
        {"CST", 32, 3, X},
        {"ITEM", 35, 3, N},
        {"PRODUTO", 38, 14, X},
        {"QUANTIDADE", 52, 11, V, 3},
        {"VALOR_PRODUTO", 63, 12, V},
        {"DESCONTO", 75, 12, V},
        {"BASE_ICMS", 87, 12, V},
        {"BASE_ST", 99, 12, V},
        {"VALOR_IPI", 111, 12, V},
        {"ALIQUOTA", 123, 4, V},
    });
    return l;
}

const RecordLayout &Layout55()
{
    static const RecordLayout l(QStringLiteral("55"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"DATA_PAGAMENTO", 31, 8, D, Ymd},
        {"UF", 39, 2, X},
        {"UF_FAVORECIDA", 41, 2, X},
        {"BANCO", 43, 3, N},
        {"AGENCIA", 46, 4, N},
        {"NUMERO", 50, 20, X},
        {"VALOR", 70, 13, V},
        {"VENCIMENTO", 83, 8, D, Ymd},
        {"REFERENCIA", 91, 6, N},
        {"CONVENIO", 97, 30, X},
    });
    return l;
}

const RecordLayout &Layout60M()
{
    // The name joins the type and the subtype ("60" plus the M in column 3). A record 60 therefore
    // has to be looked up with its first three characters, because LayoutOf("60") finds nothing.
    static const RecordLayout l(QStringLiteral("60M"), {
        {"TIPO", 1, 2, N},
        {"SUBTIPO", 3, 1, X},
        {"DATA", 4, 8, D, Ymd},
        {"SERIE", 12, 20, X},
        {"NUMERO_ECF", 32, 3, N},
        {"MODELO", 35, 2, X},
        {"COO_INICIAL", 37, 6, N},
        {"COO_FINAL", 43, 6, N},
        {"CRZ", 49, 6, N},
        {"CRO", 55, 3, N},
        {"VENDA_BRUTA", 58, 16, V},
        {"GRANDE_TOTAL", 74, 16, V},
        {"BRANCOS", 90, 37, X},
    });
    return l;
}

const RecordLayout &Layout60A()
{
    static const RecordLayout l(QStringLiteral("60A"), {
        {"TIPO", 1, 2, N},
        {"SUBTIPO", 3, 1, X},
        {"DATA", 4, 8, D, Ymd},
        {"SERIE", 12, 20, X},
        {"SITUACAO", 32, 4, X},
        {"VALOR", 36, 12, V},
        {"BRANCOS", 48, 79, X},
    });
    return l;
}

const RecordLayout &Layout60R()
{
    static const RecordLayout l(QStringLiteral("60R"), {
        {"TIPO", 1, 2, N},
        {"SUBTIPO", 3, 1, X},
        {"MES_ANO", 4, 6, N},
        {"PRODUTO", 10, 14, X},
        {"QUANTIDADE", 24, 13, V, 3},
        {"VALOR_BRUTO", 37, 16, V},
        {"BASE_ICMS", 53, 16, V},
        {"SITUACAO", 69, 4, X},
        {"BRANCOS", 73, 54, X},
    });
    return l;
}

const RecordLayout &Layout61()
{
    // BRANCOS1 and BRANCOS2 stand where other document records hold CNPJ and IE. VALOR_ICMS is 12
    // wide here, so ISENTA starts at 96 (84 + 12).
    static const RecordLayout l(QStringLiteral("61"), {
        {"TIPO", 1, 2, N},
        {"BRANCOS1", 3, 14, X},
        {"BRANCOS2", 17, 14, X},
        {"DATA", 31, 8, D, Ymd},
        {"MODELO", 39, 2, N},
        {"SERIE", 41, 3, X},
        {"SUBSERIE", 44, 2, X},
        {"NUMERO_INICIAL", 46, 6, N},
        {"NUMERO_FINAL", 52, 6, N},
        {"VALOR_TOTAL", 58, 13, V},
        {"BASE_ICMS", 71, 13, V},
        {"VALOR_ICMS", 84, 12, V},
        {"ISENTA", 96, 13, V},
        {"OUTRAS", 109, 13, V},
        {"ALIQUOTA", 122, 4, V},
        {"BRANCO", 126, 1, X},
    });
    return l;
}

const RecordLayout &Layout70()
{
    // SERIE is 1 wide, with SUBSERIE after it, and the tax amounts are 14 wide, so FRETE lands in
    // column 125 just before SITUACAO in 126.
    static const RecordLayout l(QStringLiteral("70"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"DATA", 31, 8, D, Ymd},
        {"UF", 39, 2, X},
        {"MODELO", 41, 2, N},
        {"SERIE", 43, 1, X},
        {"SUBSERIE", 44, 2, X},
        {"NUMERO", 46, 6, N},
        {"CFOP", 52, 4, N},
        {"VALOR_TOTAL", 56, 13, V},
        {"BASE_ICMS", 69, 14, V},
        {"VALOR_ICMS", 83, 14, V},
        {"ISENTA", 97, 14, V},
        {"OUTRAS", 111, 14, V},
        {"FRETE", 125, 1, N},
        {"SITUACAO", 126, 1, X},
    });
    return l;
}

const RecordLayout &Layout71()
{
    // The first nine fields repeat record 70's key (party, model, series, subseries and number).
    // The fields ending in _NOTA describe the cargo note that the transport document carries.
    static const RecordLayout l(QStringLiteral("71"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"DATA", 31, 8, D, Ymd},
        {"UF", 39, 2, X},
        {"MODELO", 41, 2, N},
        {"SERIE", 43, 1, X},
        {"SUBSERIE", 44, 2, X},
        {"NUMERO", 46, 6, N},
        {"UF_NOTA", 52, 2, X},
        {"CNPJ_NOTA", 54, 14, N},
        {"IE_NOTA", 68, 14, X},
        {"DATA_NOTA", 82, 8, D, Ymd},
        {"MODELO_NOTA", 90, 2, X},
        {"SERIE_NOTA", 92, 3, X},
        {"NUMERO_NOTA", 95, 6, N},
        {"VALOR_NOTA", 101, 14, V},
        {"BRANCOS", 115, 12, X},
    });
    return l;
}

const RecordLayout &Layout74()
{
    // Record 74 has no party key at column 3: its date follows the type directly, and the holder's
    // CNPJ comes later, at 52.
    static const RecordLayout l(QStringLiteral("74"), {
        {"TIPO", 1, 2, N},
        {"DATA", 3, 8, D, Ymd},
        {"PRODUTO", 11, 14, X},
        {"QUANTIDADE", 25, 13, V, 3},
        {"VALOR", 38, 13, V},
        {"POSSE", 51, 1, X},
        {"CNPJ", 52, 14, N},
        {"IE", 66, 14, X},
        {"UF", 80, 2, X},
        {"BRANCOS", 82, 45, X},
    });
    return l;
}

const RecordLayout &Layout75()
{
    static const RecordLayout l(QStringLiteral("75"), {
        {"TIPO", 1, 2, N},
        {"DATA_INICIAL", 3, 8, D, Ymd},
        {"DATA_FINAL", 11, 8, D, Ymd},
        {"PRODUTO", 19, 14, X},
        {"NCM", 33, 8, X},
        {"DESCRICAO", 41, 53, X},
        {"UNIDADE", 94, 6, X},
        {"ALIQUOTA_IPI", 100, 5, V},
        {"ALIQUOTA_ICMS", 105, 4, V},
        {"REDUCAO_BASE", 109, 5, V},
        {"BASE_ST", 114, 13, V},
    });
    return l;
}

// Columns 31-125 hold pairs of type (N 2) and count (N 8), then "99" and the count of all
// records, blank-filled. The first pair has fields of its own (the reader keeps it); the
// writer puts the later pairs, as digits, into the rest.
const RecordLayout &Layout90()
{
    // DEMAIS_TOTAIS is kind X, so the table itself does not require its later pairs to be digits.
    // 41 + 85 reaches column 125, and NUMERO_REGISTROS_90 takes the last column, 126.
    static const RecordLayout l(QStringLiteral("90"), {
        {"TIPO", 1, 2, N},
        {"CNPJ", 3, 14, N},
        {"IE", 17, 14, X},
        {"TIPO_TOTALIZADO", 31, 2, N},
        {"TOTAL", 33, 8, N},
        {"DEMAIS_TOTAIS", 41, 85, X},
        {"NUMERO_REGISTROS_90", 126, 1, N},
    });
    return l;
}

// Each call builds a new list, but its pointers refer to the static tables, so they stay valid for
// the life of the program.
QList<const RecordLayout *> AllLayouts()
{
    return {&Layout10(), &Layout11(), &Layout50(), &Layout51(), &Layout53(), &Layout54(),
            &Layout55(), &Layout60M(), &Layout60A(), &Layout60R(), &Layout61(), &Layout70(),
            &Layout71(), &Layout74(), &Layout75(), &Layout90()};
}

// Walks the 16 tables in AllLayouts order and compares names exactly, so a lowercase "60m" or a
// bare "60" returns null.
const RecordLayout *LayoutOf(const QString &type)
{
    for (const RecordLayout *l : AllLayouts())
        if (l->name() == type)
            return l;
    return nullptr;
}

// Only record 50 is true. Every other type, including 51, 53 and 70, gets one record per CFOP.
bool OneRecordPerRate(const QString &recordType)
{
    return recordType == u"50";
}

// Types listed in the table are limited to the fields named there; any type not listed is read in
// full. For example, ("10", "FAX") gives false, ("61", "ISENTA") gives true, and ("54", "PRODUTO")
// gives true because 54 has no entry.
bool ImportReads(const QString &recordType, const QString &field)
{
    // Of the establishment, its CNPJ, IE, period and purpose; of the printer days and consumer
    // notes, their dates and amounts; of the invoices and transport documents, every field.
    static const QHash<QString, QStringList> read{
        {QStringLiteral("10"), {"TIPO", "CNPJ", "IE", "DATA_INICIAL", "DATA_FINAL", "FINALIDADE"}},
        {QStringLiteral("11"), {"TIPO"}},
        {QStringLiteral("60A"), {"TIPO", "DATA", "VALOR"}},
        {QStringLiteral("61"), {"TIPO", "DATA", "ISENTA", "OUTRAS"}},
    };
    const auto it = read.constFind(recordType);
    // A missing type means every field is read.
    return it == read.cend() || it->contains(field);
}

} // namespace sintegra
